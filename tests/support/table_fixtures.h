#pragma once
// Small table files for the table tests: Paradox tables written by pxlib's own
// writer, and Paradox and dBase headers composed byte by byte, so that each
// damage can be made on purpose.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "formats/table.h"

namespace qpl::test {

// ---- What a table shows ----

// One field as an open TTable shows it.
struct FieldRow {
  TFieldType type;
  int width;
  std::string label;
  bool operator==(const FieldRow& o) const {
    return type == o.type && width == o.width && label == o.label;
  }
};

void PrintTo(const FieldRow& r, std::ostream* os);

// The fields of an open table, in order.
std::vector<FieldRow> FieldRows(const TTable& t);

// Reads bytes with read (ReadParadoxLayout, ReadDBaseLayout), which must refuse
// them with an EDatabaseError whose message holds message; what names the case.
void ExpectLayoutRefused(TableLayout (*read)(const TableBytes&), const std::string& bytes,
                         const std::string& what, const std::string& message);

// ---- Paradox ----

struct ParadoxField {
  std::string name;
  unsigned char type;  // pxfAlpha .. pxfBytes
  int size;            // bytes in the record; for BCD the number of decimals
};

// Every field type a Paradox table can hold, with the size its type requires.
std::vector<ParadoxField> EveryParadoxType();

// Writes a level 7.0 table with pxlib's writer and `records` rows (text fields
// "x", numbers 1); returns its path.
std::string WriteParadoxTable(const std::string& path, const std::vector<ParadoxField>& fields,
                              int records = 0, int code_page = 1252);

struct ParadoxBlock {
  unsigned next = 0;  // next block number, 0 for the last
  int records = 1;
};

struct ParadoxLayoutDef {
  unsigned version = 12;  // 3 = 3.0, 4 = 3.5, 5..9 = 4.0, 10..11 = 5.0, 12 = 7.0
  unsigned file_type = 2;
  unsigned block_kb = 2;
  int code_page = 1252;  // stored from level 4.0 on
  std::uint32_t encryption = 0;
  std::vector<ParadoxField> fields;
  std::vector<ParadoxBlock> blocks;  // block 1, 2, ... in file order
  unsigned first_block = 1;          // used when there are blocks
};

// The bytes of a table as the definition describes it (records count = sum of the
// blocks' records).
std::string ParadoxBytes(const ParadoxLayoutDef& def);

// Offsets of the header fields the damage cases change.
inline constexpr std::size_t kPxHeaderSize = 0x02;
inline constexpr std::size_t kPxFileType = 0x04;
inline constexpr std::size_t kPxFieldCount = 0x21;
inline constexpr std::size_t kPxVersion = 0x39;

// ---- dBase ----

struct DBaseField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
  unsigned char flags = 0;
};

struct DBaseLayoutDef {
  unsigned char version = 0x03;
  unsigned char language_driver = 0x57;  // Windows ANSI
  std::vector<DBaseField> fields;
  bool terminator = true;
  unsigned char end_mark = 0x0D;  // the terminator byte; some tools write 0x0A
  std::string after_fields;       // header bytes after the terminator (FoxPro's backlink)
  int records = 0;
};

// Header (with the terminator), the records as blanks, and the end-of-file mark.
std::string DBaseBytes(const DBaseLayoutDef& def);

inline constexpr std::size_t kDbHeaderLength = 8;

// Little-endian stores into a byte string.
void PutU16(std::string& s, std::size_t at, unsigned v);
void PutU32(std::string& s, std::size_t at, std::uint32_t v);

}  // namespace qpl::test
