#include "formats/dbase_reader.h"

#include <cstdio>
#include <cstring>

#include "host/errors.h"

namespace qpl {
namespace {

enum class Flavour { Classic, DBase7, VisualFoxPro };

struct Version {
  unsigned char byte;
  Flavour flavour;
};

// The version bytes the engine opens. The low bits give the level, the high bits
// say whether a memo file goes with the table; none of that matters for the
// field list except the layout of dBase 7 and the types of Visual FoxPro.
constexpr Version kVersions[] = {
    {0x03, Flavour::Classic},       // dBase III, IV, 5 without memo
    {0x05, Flavour::Classic},       // dBase 5 without memo
    {0x43, Flavour::Classic},       // dBase IV SQL table
    {0x63, Flavour::Classic},       // dBase IV SQL system table
    {0x7B, Flavour::Classic},       // dBase IV with memo
    {0x83, Flavour::Classic},       // dBase III with memo
    {0x8B, Flavour::Classic},       // dBase IV with memo
    {0xCB, Flavour::Classic},       // dBase IV SQL table with memo
    {0xE5, Flavour::Classic},       // Clipper with memo
    {0xF5, Flavour::Classic},       // FoxPro 2 with memo
    {0xFB, Flavour::Classic},       // FoxBASE
    {0x04, Flavour::DBase7},        // dBase 7 without memo
    {0x8C, Flavour::DBase7},        // dBase 7 with memo
    {0x30, Flavour::VisualFoxPro},  // Visual FoxPro
    {0x31, Flavour::VisualFoxPro},  // Visual FoxPro with auto-increment
    {0x32, Flavour::VisualFoxPro},  // Visual FoxPro with varchar fields
};

TFieldType ClassicType(char t) {
  switch (t) {
    case 'C':
      return ftString;
    case 'N':
    case 'F':
      return ftFloat;
    case 'D':
      return ftDate;
    case 'L':
      return ftBoolean;
    case 'M':
      return ftMemo;
    case 'B':
      return ftBlob;
    case 'G':
      return ftDBaseOle;
    default:
      return ftUnknown;
  }
}

TFieldType DBase7Type(char t) {
  switch (t) {
    case 'I':
      return ftInteger;
    case 'O':
      return ftFloat;
    case '@':
      return ftDateTime;
    case '+':
      return ftAutoInc;
    default:
      return ClassicType(t);
  }
}

// Visual FoxPro reads "B" as a double, not a binary block, and adds its own
// types; the others are dBase's.
TFieldType VisualFoxProType(char t) {
  switch (t) {
    case 'B':
      return ftFloat;
    case 'Y':
      return ftCurrency;
    case 'T':
      return ftDateTime;
    case 'I':
      return ftInteger;
    default:
      return ClassicType(t);
  }
}

unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8u); }

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
  return buf;
}

}  // namespace

int DBaseCodePage(unsigned char ld) {
  struct Entry {
    unsigned char ld;
    int cp;
  };
  static constexpr Entry kDrivers[] = {
      {0x01, 437}, {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},
      {0x0A, 850}, {0x0B, 437},  {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},
      {0x11, 437}, {0x12, 850},  {0x13, 932},  {0x14, 850},   {0x15, 437},  {0x16, 850},
      {0x17, 865}, {0x18, 437},  {0x19, 437},  {0x1A, 850},   {0x1B, 437},  {0x1C, 863},
      {0x1D, 850}, {0x1F, 852},  {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},
      {0x26, 866}, {0x37, 850},  {0x40, 852},  {0x4D, 936},   {0x4E, 949},  {0x4F, 950},
      {0x50, 874}, {0x57, 1252}, {0x58, 1252}, {0x59, 1252},  {0x64, 852},  {0x65, 866},
      {0x66, 865}, {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},  {0x78, 950},
      {0x79, 949}, {0x7A, 936},  {0x7B, 932},  {0x7C, 874},   {0x86, 737},  {0x87, 852},
      {0x88, 857}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254},  {0xCB, 1253}, {0xCC, 1257},
  };
  for (const Entry& e : kDrivers)
    if (e.ld == ld) return e.cp;
  return 0;
}

TableLayout ReadDBaseLayout(const TableBytes& bytes) {
  const std::uint64_t file_size = bytes.Size();
  if (file_size == 0) throw EDatabaseError("the file is empty, not a dBase table");
  unsigned char head[68] = {};
  std::size_t got = bytes.ReadAt(0, head, sizeof head);

  const Version* version = nullptr;
  for (const Version& v : kVersions)
    if (v.byte == head[0]) version = &v;
  if (!version)
    throw EDatabaseError("not a dBase table (unknown version byte " + Hex(head[0]) + ")");

  const bool v7 = version->flavour == Flavour::DBase7;
  const std::size_t base = v7 ? 68 : 32;
  const std::size_t desc_size = v7 ? 48 : 32;
  if (got < base) throw EDatabaseError("the dBase header is cut short");

  const std::size_t header_len = U16(head + 8);
  if (header_len < base)
    throw EDatabaseError("the dBase header length " + std::to_string(header_len) + " is too small");
  if (header_len > file_size)
    throw EDatabaseError("the dBase header length " + std::to_string(header_len) +
                         " runs past the end of the file");

  std::string header(header_len, '\0');
  if (bytes.ReadAt(0, header.data(), header_len) != header_len)
    throw EDatabaseError("the dBase header is cut short");
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());

  TableLayout layout;
  layout.code_page = DBaseCodePage(h[29]);
  std::size_t off = base;
  // The list ends at its terminator, 0x0D, or the 0x0A some tools write in its
  // place, or where the header ends; what follows in the header (Visual FoxPro's
  // backlink to its database) is no field.
  while (off < header_len && h[off] != 0x0D && h[off] != 0x0A) {
    if (off + desc_size > header_len)
      throw EDatabaseError("the dBase field descriptors run past the header");
    const unsigned char* d = h + off;
    off += desc_size;
    const std::size_t name_max = v7 ? 32 : 11;
    const char type = static_cast<char>(d[name_max]);
    const unsigned length = v7 ? d[33] : d[16];
    const unsigned decimals = v7 ? d[34] : d[17];
    // Visual FoxPro keeps system columns (the null flags) in the list, hidden.
    if (version->flavour == Flavour::VisualFoxPro && (d[18] & 0x01)) continue;

    TableColumn c;
    std::size_t n = 0;
    while (n < name_max && d[n] != 0) ++n;
    c.name.assign(reinterpret_cast<const char*>(d), n);
    switch (version->flavour) {
      case Flavour::Classic:
        c.type = ClassicType(type);
        break;
      case Flavour::DBase7:
        c.type = DBase7Type(type);
        break;
      case Flavour::VisualFoxPro:
        c.type = VisualFoxProType(type);
        break;
    }
    // Character fields longer than 255 keep the high byte of the length in the
    // decimals byte.
    c.size = static_cast<int>(type == 'C' ? length + 256 * decimals : length);
    layout.columns.push_back(std::move(c));
  }
  return layout;
}

}  // namespace qpl
