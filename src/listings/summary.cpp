// The declaration summary: a line-based scan, run on every line of a unit before
// it is printed, that copies the lines of VAR and CONST sections and of record
// declarations into their work lists; and the report of those lists and of the
// procedure headings, printed after the unit's listing.
//
// The scan is deliberately no parser: it looks for keywords as substrings of the
// upper-cased line and checks at most the character before a match, the one after
// it and the line's length. Its results (lines that are no declarations included)
// are what the report shows.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/form1.h"

namespace qpl {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether the first occurrence of keyword in u opens a section: at the very start
// of the line whatever follows it, elsewhere only with a blank before it and a
// blank or the end of the line after it. A tab is no blank.
bool StartsSection(std::string_view u, std::string_view keyword) {
  const std::size_t at = u.find(keyword);
  if (at == std::string_view::npos) return false;
  if (at == 0) return true;
  if (u[at - 1] != ' ') return false;
  const std::size_t after = at + keyword.size();
  return after == u.size() || u[after] == ' ';
}

}  // namespace

void TForm1::ScanDeclarations() {
  const std::string_view line = LineBuffer[State.LineIndex];
  const std::string upper = UpperCase(line);

  // Only the keyword written in capitals ends a VAR section: the test is on the
  // line as loaded.
  if (!Contains(line, ":") || Contains(line, "PROCEDURE")) State.InVarBlock = false;

  if (StartsSection(upper, "VAR")) State.InVarBlock = true;

  if (State.InVarBlock) {
    // The line that opens the section is listed with its number.
    if (upper.compare(0, 3, "VAR") == 0 || Contains(upper, " VAR"))
      VariableList.AddLineOf(LineBuffer, State.LineIndex,
                             static_cast<std::uint32_t>(State.LineIndex + 1));
    else
      VariableList.AddLineOf(LineBuffer, State.LineIndex);
  }

  if (StartsSection(upper, "CONST")) State.InConstBlock = true;
  if (State.InConstBlock) ConstantList.AddLineOf(LineBuffer, State.LineIndex);
  if (Contains(line, ";")) State.InConstBlock = false;

  if (Contains(upper, "RECORD") && !Contains(upper, "'RECORD")) {
    // "TPoint =" may stand on the line before its "record".
    if (Contains(line, "=") ||
        (State.LineIndex > 0 && Contains(LineBuffer[State.LineIndex - 1], "=")))
      State.InRecord = true;
  }
  if (State.InRecord) RecordList.AddLineOf(LineBuffer, State.LineIndex);
  if (Contains(upper, "END")) State.InRecord = false;
}

std::string TForm1::ListEntry(const TStrings& list, int i) {
  const std::string_view line = list[i];
  const std::uint32_t number = list.Number(i);
  if (number == 0) return std::string(line);
  std::string entry = std::to_string(number);
  entry.reserve(entry.size() + 3 + line.size());
  entry += " - ";
  entry += line;
  return entry;
}

void TForm1::PrintSummary() {
  LineBuffer.Clear();
  LineBuffer.Add("SUMMARY of ");
  report_name_line_ = LineBuffer.Count();
  LineBuffer.Add(State.DisplayName);
  LineBuffer.Add(" ");
  LineBuffer.Add("Total Page  :" + std::to_string(State.PageCount));
  LineBuffer.Add("Total Lines :" + std::to_string(State.LineCount));
  LineBuffer.Add(" ");

  // The walks use LineIndex as their index, as the report listing does after them.
  auto add_section = [this](const char* title, const TStrings& items) {
    if (items.Empty()) return;
    LineBuffer.Add(title);
    for (State.LineIndex = 0; State.LineIndex < items.Count(); ++State.LineIndex) {
      if (items.Number(State.LineIndex) == 0)
        LineBuffer.AddLineOf(items, State.LineIndex);
      else
        LineBuffer.Add(ListEntry(items, State.LineIndex));
    }
  };
  add_section("[ The Constant List ]", ConstantList);
  LineBuffer.Add(" ");
  add_section("[ The Record List ]", RecordList);
  LineBuffer.Add(" ");
  add_section("[ The Variable List ]", VariableList);
  LineBuffer.Add(" ");
  const int procedures = LineBuffer.Count() + 1;
  add_section("[ The Procedure List ]", ProcedureList);
  // Compared with an older version: the routines that changed, each leading
  // to its heading as the procedures do.
  if (changes_ && !changed_routines_.empty()) {
    LineBuffer.Add(" ");
    LineBuffer.Add(changes_->new_file ? "[ The Routines, all new ]" : "[ The Changed Routines ]");
    for (const std::string& routine : changed_routines_) LineBuffer.Add(routine);
  }

  // Each entry of the procedure list leads to its line in the unit listing: the
  // entry starts with the line's number.
  line_links_.clear();
  for (int i = procedures; i < LineBuffer.Count(); ++i) {
    const std::string_view entry = LineBuffer[i];
    int line = 0;
    std::size_t k = 0;
    while (k < entry.size() && k < 9 && entry[k] >= '0' && entry[k] <= '9')
      line = line * 10 + (entry[k++] - '0');
    if (k > 0 && entry.compare(k, 3, " - ") == 0)
      line_links_.push_back(LineLink{i, -1, listing_serial_, line});
  }

  State.DisplayName = "summary";
  report_kind_ = DocumentKind::Summary;
  PrintReport();
}

}  // namespace qpl
