#pragma once
// What a table file's header says, as the readers behind TTable give it
// (dbase_reader.h, paradox_reader.h): its columns, their types and the code page
// of their names, read from the file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t avail = bytes_.size() - static_cast<std::size_t>(offset);
    const std::size_t take = n < avail ? n : avail;
    std::memcpy(out, bytes_.data() + offset, take);
    return take;
  }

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
