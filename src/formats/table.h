#pragma once
// The table component: opens a table file by its path and lists its fields.
// The reader is chosen by the extension as the classic engine did (".DBF" dBase,
// anything else Paradox); content that is not of that format is an EDatabaseError.
// The readers (dbase_reader.h, paradox_reader.h) give what the header says as a
// TableLayout (table_layout.h), which TTable makes its fields.
//
// Only the header of a table is read, through a read-only descriptor: opening a
// table never writes to it, never touches its memo or blob file, and never reads
// the records.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/table_layout.h"

namespace qpl {

struct TField {
  TFieldType DataType = ftUnknown;
  int DisplayWidth = 10;
  std::string DisplayLabel;  // 8-bit text (Windows-1252)
};

class TTable {
 public:
  std::string TableName;
  // Opening reads the field list; a failure is an EDatabaseError and leaves the
  // table closed. Closing drops the field list.
  void SetActive(bool active);
  bool Active() const { return active_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const TField& Fields(int i) const { return fields_.at(static_cast<std::size_t>(i)); }

 private:
  bool active_ = false;
  std::vector<TField> fields_;
};

// A field name in code page `code_page` as Windows-1252 text; a character that
// Windows-1252 lacks becomes "?".
std::string DecodeFieldName(std::string_view name, int code_page);

// The width a field shows when none is set: a text field its size, a Boolean
// field 5 (the length of "False"), everything else 10.
int DefaultDisplayWidth(TFieldType type, int size);

}  // namespace qpl
