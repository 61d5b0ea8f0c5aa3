#pragma once
// The table component: opens a table file by its path and lists its fields.
// The reader is chosen by the extension as the classic engine did (".DBF" dBase,
// anything else Paradox); content that is not of that format is an EDatabaseError.
//
// Only the header of a table is read, through a read-only descriptor: opening a
// table never writes to it, never touches its memo or blob file, and never reads
// the records.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qpl {

enum TFieldType {
  ftUnknown = 0,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary
};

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

// ---- The readers behind TTable ----

// Random access to the bytes of a table file. ReadAt returns how many bytes it
// could read (fewer at the end of the file); a read error is an EDatabaseError.
class TableBytes {
 public:
  virtual ~TableBytes() = default;
  virtual std::uint64_t Size() const = 0;
  virtual std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) const = 0;
};

// Bytes held in memory (tests, the fuzz target).
class MemoryTableBytes : public TableBytes {
 public:
  explicit MemoryTableBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) const override;

 private:
  std::string bytes_;
};

// One column as a table header describes it.
struct TableColumn {
  TFieldType type = ftUnknown;
  int size = 0;      // characters for a text column; as stored otherwise
  std::string name;  // bytes as stored, in the table's code page
};

struct TableLayout {
  std::vector<TableColumn> columns;
  // The code page the names are stored in; 0 when they are Windows-1252 already
  // (or the table does not say).
  int code_page = 0;
};

// The header readers; damaged or foreign content is an EDatabaseError whose
// message says what is wrong (the caller adds the table's name).
TableLayout ReadParadoxLayout(const TableBytes& bytes);
TableLayout ReadDBaseLayout(const TableBytes& bytes);

// A field name in code page `code_page` as Windows-1252 text; a character that
// Windows-1252 lacks becomes "?".
std::string DecodeFieldName(std::string_view name, int code_page);

// The width a field shows when none is set: a text field its size, a Boolean
// field 5 (the length of "False"), everything else 10.
int DefaultDisplayWidth(TFieldType type, int size);

}  // namespace qpl
