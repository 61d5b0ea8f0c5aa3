// The table structure report: one line per field of a table, printed as a
// report listing of its own.

#include <string>

#include "app/form1.h"

namespace qpl {
namespace {

// The names the type column shows, by TFieldType. AutoInc and the types after
// Graphic have no name of their own in the classic table; they show the type's
// own name rather than an empty column.
constexpr const char* kFieldTypeNames[] = {
    "Unknown", "String",     "SmallInteger", "Integer",     "Word", "Boolean",
    "Float",   "Currency",   "BCD",          "Date",        "Time", "DateTime",
    "Byte",    "VarBytes",   "AutoInc",      "Blob",        "Memo", "Graphic",
    "FmtMemo", "ParadoxOle", "DBaseOle",     "TypedBinary",
};
static_assert(sizeof kFieldTypeNames / sizeof kFieldTypeNames[0] == ftTypedBinary + 1);

const char* FieldTypeNames(TFieldType type) {
  const int i = static_cast<int>(type);
  if (i < 0 || i > ftTypedBinary) return kFieldTypeNames[ftUnknown];
  return kFieldTypeNames[i];
}

}  // namespace

void TForm1::PrintTableStructure() {
  SetStatus(State.DisplayName, CommandOutcome::kRunning);
  Table1.TableName = State.FileName;
  const auto age = FileAge(State.FileName);
  State.FileDateText = age ? FileDateText(*age) : std::string();
  Table1.SetActive(true);

  LineBuffer.Clear();
  report_name_line_ = LineBuffer.Count();
  LineBuffer.Add(State.DisplayName);
  LineBuffer.Add(" ");
  LineBuffer.Add("[ Field -- Type -- Size -- Name ]");
  const int count = Table1.FieldCount();
  for (int i = 0; i < count; ++i) {
    const TField& field = Table1.Fields(i);
    LineBuffer.Add(std::to_string(i + 1) + " -- " + FieldTypeNames(field.DataType) + " -- " +
                   std::to_string(field.DisplayWidth) + " -- " + field.DisplayLabel);
  }
  Table1.SetActive(false);

  // The labels are Windows-1252 text, whatever the listing before left behind.
  State.Utf8Text = false;
  report_kind_ = DocumentKind::Table;
  PrintReport();
}

}  // namespace qpl
