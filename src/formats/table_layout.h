#pragma once
// What a table reader reads and gives back: the bytes of a table file, and the
// columns its header describes. The readers (dbase_reader.h, paradox_reader.h)
// and the table component (table.h) share it.

#include <cstddef>
#include <cstdint>
#include <string>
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

}  // namespace qpl
