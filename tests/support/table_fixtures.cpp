/*
 * Builds small Paradox and dBASE tables for tests and checks how readers take them.
 * WriteParadoxTable lets pxlib write a real file, while ParadoxBytes and DBaseBytes lay out a file
 * image in memory from a layout definition, so a test can choose single header values. Both image
 * builders first add up the header length, then fill a zeroed string at fixed offsets, so bytes
 * they do not set stay zero. ExpectLayoutRefused passes such bytes to a reader that should reject
 * them.
 */
#include "support/table_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/errors.h"

extern "C" {
#include <paradox.h>
}

namespace qpl::test {
namespace {

// A BCD field takes 17 bytes in the record whatever its size says; there, size holds the number of
// decimals.
int RecordBytes(const ParadoxField& f) { return f.type == pxfBCD ? 17 : f.size; }

// Given to pxlib as its error handler to drop its messages; failures show in the return values
// checked below.
void Quiet(pxdoc_t*, int, const char*, void*) {}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FieldRow.
void PrintTo(const FieldRow& r, std::ostream* os) {
  *os << "{" << r.type << ", " << r.width << ", \"" << r.label << "\"}";
}

std::vector<FieldRow> FieldRows(const TTable& t) {
  std::vector<FieldRow> rows;
  for (int i = 0; i < t.FieldCount(); ++i)
    rows.push_back({t.Fields(i).DataType, t.Fields(i).DisplayWidth, t.Fields(i).DisplayLabel});
  return rows;
}

// Passes only if read throws an EDatabaseError whose text contains message. The failures are
// non-fatal, so a caller looping over cases goes on to the next, and what tells them apart.
void ExpectLayoutRefused(TableLayout (*read)(const TableBytes&), const std::string& bytes,
                         const std::string& what, const std::string& message) {
  MemoryTableBytes table(bytes);
  try {
    read(table);
    ADD_FAILURE() << what << ": opened";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << what << ": " << e.what();
  }
}

// Low byte first; bits above the sixteenth are dropped. The string must already reach past at + 1.
void PutU16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string& s, std::size_t at, std::uint32_t v) {
  PutU16(s, at, v & 0xFFFF);
  PutU16(s, at + 2, v >> 16);
}

std::vector<ParadoxField> EveryParadoxType() {
  return {
      {"NAME", pxfAlpha, 20},    {"BORN", pxfDate, 4},
      {"SHORTNUM", pxfShort, 2}, {"LONGNUM", pxfLong, 4},
      {"PRICE", pxfCurrency, 8}, {"RATE", pxfNumber, 8},
      {"PAID", pxfLogical, 1},   {"NOTES", pxfMemoBLOb, 11},
      {"DATA", pxfBLOb, 10},     {"STYLED", pxfFmtMemoBLOb, 10},
      {"OBJECT", pxfOLE, 10},    {"PICTURE", pxfGraphic, 10},
      {"AT", pxfTime, 4},        {"STAMP", pxfTimestamp, 8},
      {"ID", pxfAutoInc, 4},     {"AMOUNT", pxfBCD, 2},
      {"RAW", pxfBytes, 16},
  };
}

std::string WriteParadoxTable(const std::string& path, const std::vector<ParadoxField>& fields,
                              int records, int code_page) {
  pxdoc_t* doc = PX_new3(Quiet, nullptr, nullptr, nullptr, nullptr);
  if (!doc) throw std::runtime_error("PX_new3 failed");
  // pxlib frees the field list with the document, so it is allocated by pxlib.
  auto* pf = static_cast<pxfield_t*>(
      doc->malloc(doc, fields.size() * sizeof(pxfield_t), "fixture fields"));
  int record_size = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    pf[i].px_fname = PX_strdup(doc, fields[i].name.c_str());
    pf[i].px_ftype = static_cast<char>(fields[i].type);
    // For BCD with size 2 this gives a length of 17 and 2 decimals; other types use their size as
    // the length and 0 decimals.
    pf[i].px_flen = RecordBytes(fields[i]);
    pf[i].px_fdc = fields[i].type == pxfBCD ? fields[i].size : 0;
    record_size += pf[i].px_flen;
  }
  std::FILE* fp = std::fopen(path.c_str(), "wb+");
  if (!fp) throw std::runtime_error("cannot create " + path);
  if (PX_create_fp(doc, pf, static_cast<int>(fields.size()), fp, pxfFileTypNonIndexDB) < 0)
    throw std::runtime_error("PX_create_fp failed");
  PX_set_value(doc, "codepage", static_cast<float>(code_page));
  PX_set_tablename(doc, "FIXTURE");
  // One zeroed row serves all records. Only alpha, long and short fields are filled, so the others
  // stay zero; a long field counts the records from 1.
  std::string row(static_cast<std::size_t>(record_size), '\0');
  for (int r = 0; r < records; ++r) {
    int off = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].type == pxfAlpha)
        PX_put_data_alpha(doc, row.data() + off, pf[i].px_flen, const_cast<char*>("x"));
      if (fields[i].type == pxfLong) PX_put_data_long(doc, row.data() + off, 4, r + 1);
      if (fields[i].type == pxfShort) PX_put_data_short(doc, row.data() + off, 2, 1);
      off += pf[i].px_flen;
    }
    if (PX_put_record(doc, row.data()) < 0) throw std::runtime_error("PX_put_record failed");
  }
  // pxlib works on the stream opened above, so the document is closed first and the stream last.
  PX_close(doc);
  PX_delete(doc);
  std::fclose(fp);
  return path;
}

std::string ParadoxBytes(const ParadoxLayoutDef& def) {
  const bool data_header = def.version >= 5;
  const std::size_t fields_at = data_header ? 0x78 : 0x58;
  const std::size_t name_len = def.version == 12 ? 261 : 79;
  const std::size_t n = def.fields.size();
  std::size_t need = fields_at + 2 * n + 4 + 4 * n + name_len;
  for (const auto& f : def.fields) need += f.name.size() + 1;
  need += 2 * n + 8;  // field numbers and sort order, as the engine writes them
  // Rounds up to a multiple of 0x800 and always leaves room to spare: a need of 222 gives 2048,
  // and exactly 2048 gives 4096.
  const std::size_t header_size = (need / 0x800 + 1) * 0x800;

  int record_size = 0;
  for (const auto& f : def.fields) record_size += RecordBytes(f);
  // A definition without fields still gets a record size of 1.
  if (record_size == 0) record_size = 1;
  const std::size_t block_size = std::size_t{def.block_kb} * 1024;

  std::string s(header_size + def.blocks.size() * block_size, '\0');
  int records = 0;
  for (const auto& b : def.blocks) records += b.records;
  PutU16(s, 0x00, static_cast<unsigned>(record_size));
  PutU16(s, kPxHeaderSize, static_cast<unsigned>(header_size));
  s[kPxFileType] = static_cast<char>(def.file_type);
  s[0x05] = static_cast<char>(def.block_kb);
  PutU32(s, 0x06, static_cast<std::uint32_t>(records));
  PutU16(s, 0x0A, static_cast<unsigned>(def.blocks.size()));
  PutU16(s, 0x0C, static_cast<unsigned>(def.blocks.size()));
  PutU16(s, 0x0E, def.blocks.empty() ? 0 : def.first_block);
  PutU16(s, 0x10, static_cast<unsigned>(def.blocks.size()));
  PutU16(s, kPxFieldCount, static_cast<unsigned>(n));
  s[kPxVersion] = static_cast<char>(def.version);
  // The encryption value sits at 0x5C in the longer header, which also has a code page, and at
  // 0x25 in the short one.
  if (data_header) {
    PutU32(s, 0x25, 0xFF00FF00u);
    PutU32(s, 0x5C, def.encryption);
    PutU16(s, 0x6A, static_cast<unsigned>(def.code_page));
  } else {
    PutU32(s, 0x25, def.encryption);
  }
  std::size_t at = fields_at;
  for (const auto& f : def.fields) {
    s[at++] = static_cast<char>(f.type);
    // The declared size, not RecordBytes: a BCD field stores its decimals here, though it adds 17
    // to the record size.
    s[at++] = static_cast<char>(f.size);
  }
  // Skips a gap left zero; need counts the same 4 + 4 * n bytes, and the two must change together.
  at += 4 + 4 * n;
  std::memcpy(s.data() + at, "FIXTURE.DB", 10);
  at += name_len;
  for (const auto& f : def.fields) {
    std::memcpy(s.data() + at, f.name.data(), f.name.size());
    // The extra byte stays zero and ends the name.
    at += f.name.size() + 1;
  }
  for (std::size_t i = 0; i < def.blocks.size(); ++i) {
    const std::size_t pos = header_size + i * block_size;
    PutU16(s, pos, def.blocks[i].next);
    PutU16(s, pos + 2, static_cast<unsigned>(i));
    // Offset of the last record from the first: 3 records of 24 bytes give 48. An empty block
    // gives -24, stored as 0xFFE8.
    PutU16(s, pos + 4, static_cast<unsigned>((def.blocks[i].records - 1) * record_size) & 0xFFFF);
  }
  return s;
}

std::string DBaseBytes(const DBaseLayoutDef& def) {
  // The low three bits choose the layout: 0x8C gives 4 and so the longer header and descriptors,
  // 0x03 the 32-byte ones.
  const bool v7 = (def.version & 0x07) == 0x04;
  const std::size_t base = v7 ? 68 : 32;
  const std::size_t desc = v7 ? 48 : 32;
  const std::size_t header_len =
      base + desc * def.fields.size() + (def.terminator ? 1 : 0) + def.after_fields.size();
  // Starts at 1 for the deletion flag that precedes the fields of each record.
  int record_len = 1;
  for (const auto& f : def.fields) record_len += f.length;

  std::string s(header_len, '\0');
  s[0] = static_cast<char>(def.version);
  s[1] = 124;  // last update 2024-01-01
  s[2] = 1;
  s[3] = 1;
  PutU32(s, 4, static_cast<std::uint32_t>(def.records));
  PutU16(s, kDbHeaderLength, static_cast<unsigned>(header_len));
  PutU16(s, 10, static_cast<unsigned>(record_len));
  s[29] = static_cast<char>(def.language_driver);
  std::size_t at = base;
  for (const auto& f : def.fields) {
    // The name must fit in name_max bytes, since the type is written right behind that space.
    std::memcpy(s.data() + at, f.name.data(), f.name.size());
    const std::size_t name_max = v7 ? 32 : 11;
    s[at + name_max] = f.type;
    s[at + (v7 ? 33 : 16)] = static_cast<char>(f.length & 0xFF);
    // A text field longer than 255 keeps the high byte of its length in the
    // decimals byte.
    const int decimals = f.type == 'C' && f.length > 255 ? f.length >> 8 : f.decimals;
    // A text field of length 300 (0x012C) has 0x2C in the length byte and 1 here.
    s[at + (v7 ? 34 : 17)] = static_cast<char>(decimals);
    if (!v7) s[at + 18] = static_cast<char>(f.flags);
    at += desc;
  }
  if (def.terminator) s[at++] = static_cast<char>(def.end_mark);
  // Overwrites space already counted in header_len, so the string keeps its length and the records
  // start where the header says. Without a terminator these bytes follow the last descriptor
  // directly.
  s.replace(at, def.after_fields.size(), def.after_fields);
  // All blanks: each record is marked as not deleted and its fields are empty.
  for (int r = 0; r < def.records; ++r) s += std::string(static_cast<std::size_t>(record_len), ' ');
  s += '\x1A';
  return s;
}

}  // namespace qpl::test
