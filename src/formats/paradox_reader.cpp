/*
 * Reads the column layout of a Paradox table: the type, size and name of its fields, and the code
 * page. CheckHeader first walks the raw header and the data block chain itself and throws
 * EDatabaseError on what it cannot accept. Only then does ReadParadoxLayout load pxlib and let it
 * open the same bytes through a stdio stream that counts seeks. The field count pxlib reports must
 * equal the checked one before its field list is copied out. The stream and the error text have to
 * outlive the pxlib document, so the order of the locals there matters.
 */
#include "formats/paradox_reader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/errors.h"

extern "C" {
#include <paradox.h>
}

namespace qpl {
namespace {

// pxlib, loaded when the first Paradox table is read: it brings GLib, GIO,
// libgsf and ICU with it, which every other command would pay for at start.
struct PxLib {
  // The types come from paradox.h through decltype, so the pointers follow the header's
  // signatures. Null means the symbol was not found.
  decltype(&PX_new3) new3 = nullptr;
  decltype(&PX_open_fp) open_fp = nullptr;
  decltype(&PX_get_num_fields) get_num_fields = nullptr;
  decltype(&PX_get_fields) get_fields = nullptr;
  decltype(&PX_delete) del = nullptr;
};

const PxLib& Px() {
  // The load runs once. A failed one is kept as null pointers, and because the check stands
  // outside the initializer, later calls throw again without another dlopen. The library handle is
  // never closed, which keeps the pointers valid.
  static const PxLib lib = [] {
    PxLib l;
    void* so = ::dlopen("libpx.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!so) return l;
    l.new3 = reinterpret_cast<decltype(&PX_new3)>(::dlsym(so, "PX_new3"));
    l.open_fp = reinterpret_cast<decltype(&PX_open_fp)>(::dlsym(so, "PX_open_fp"));
    l.get_num_fields =
        reinterpret_cast<decltype(&PX_get_num_fields)>(::dlsym(so, "PX_get_num_fields"));
    l.get_fields = reinterpret_cast<decltype(&PX_get_fields)>(::dlsym(so, "PX_get_fields"));
    l.del = reinterpret_cast<decltype(&PX_delete)>(::dlsym(so, "PX_delete"));
    return l;
  }();
  if (!lib.new3 || !lib.open_fp || !lib.get_num_fields || !lib.get_fields || !lib.del)
    throw EDatabaseError("the Paradox reader (libpx.so.0 of pxlib1) is not installed");
  return lib;
}

constexpr std::size_t kBaseHeader = 0x58;
constexpr std::size_t kDataHeaderEnd = 0x78;
constexpr std::uint32_t kNoPassword = 0xFF00FF00u;

// Little-endian: the bytes 34 12 give 0x1234.
unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8u); }
std::uint32_t U32(const unsigned char* p) {
  return p[0] | (p[1] << 8u) | (p[2] << 16u) | (static_cast<std::uint32_t>(p[3]) << 24u);
}

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// What the checks found; pxlib is asked for the same and must agree.
struct CheckedHeader {
  int field_count = 0;
  std::size_t header_size = 0;
  int code_page = 437;
};

// Checks everything pxlib will read while opening the table, so that it reads
// nothing that is not there and walks a block chain that ends.
CheckedHeader CheckHeader(const TableBytes& bytes) {
  const std::uint64_t file_size = bytes.Size();
  if (file_size == 0) throw EDatabaseError("the file is empty, not a Paradox table");
  unsigned char head[kDataHeaderEnd] = {};
  // The buffer is zeroed and the read may come up short. A file of 0x58 to 0x77 bytes passes here
  // and is turned away further down only if its version needs the longer header.
  const std::size_t got = bytes.ReadAt(0, head, sizeof head);
  if (got < kBaseHeader) throw EDatabaseError("the Paradox header is cut short");

  const unsigned version = head[0x39];
  if (version < 3 || version > 12)
    throw EDatabaseError("not a Paradox table (unknown file version " + Hex(version) + ")");
  const unsigned file_type = head[0x04];
  if (file_type != 0 && file_type != 2) {
    if (file_type <= 8) throw EDatabaseError("a Paradox index file, not a table");
    throw EDatabaseError("not a Paradox table (unknown file type " + Hex(file_type) + ")");
  }
  const unsigned block_kb = head[0x05];
  if (block_kb < 1 || block_kb > 32)
    throw EDatabaseError("not a Paradox table (unknown block size " + std::to_string(block_kb) +
                         ")");
  const unsigned record_size = U16(head + 0x00);
  if (record_size == 0) throw EDatabaseError("the Paradox header gives a record size of 0");
  const std::size_t header_size = U16(head + 0x02);
  if (header_size > file_size)
    throw EDatabaseError("the Paradox header size " + std::to_string(header_size) +
                         " runs past the end of the file");
  // The count is taken as signed, so 0xFFFF becomes -1 and is refused along with 0.
  const int field_count = static_cast<std::int16_t>(U16(head + 0x21));
  if (field_count < 1 || field_count > 255)
    throw EDatabaseError("the Paradox header gives " + std::to_string(field_count) +
                         " fields (1 to 255 are possible)");

  const bool data_header = version >= 5;  // level 4.0 and later
  const std::size_t fields_at = data_header ? kDataHeaderEnd : kBaseHeader;
  if (header_size < fields_at || got < fields_at)
    throw EDatabaseError("the Paradox header is cut short");

  std::uint32_t encryption = U32(head + 0x25);
  // The marker 0xFF00FF00 in the first field means that the value to test is at 0x5C in the longer
  // header. The short header has no such place, so there the marker counts as no password.
  if (encryption == kNoPassword) encryption = data_header ? U32(head + 0x5C) : 0;
  if (encryption != 0)
    throw EDatabaseError("the table is password protected (its password is needed to open it)");

  CheckedHeader checked;
  checked.field_count = field_count;
  checked.header_size = header_size;
  if (data_header) {
    const unsigned cp = U16(head + 0x6A);
    // A code page of 0 leaves the default of 437.
    if (cp != 0) checked.code_page = static_cast<int>(cp);
  }

  // The size is a 16-bit value already checked against the file, so this allocates less than 64
  // KB.
  std::string header(header_size, '\0');
  if (bytes.ReadAt(0, header.data(), header_size) != header_size)
    throw EDatabaseError("the Paradox header is cut short");
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());

  const std::size_t name_len = version == 12 ? 261 : 79;
  const auto fields = static_cast<std::size_t>(field_count);
  // Skips two bytes of type and size per field, four bytes, four more per field, and the table
  // name. With the longer header, 3 fields and a 79-byte name this is 120 + 6 + 4 + 12 + 79 = 221.
  const std::size_t names_at = fields_at + 2 * fields + 4 + 4 * fields + name_len;
  if (names_at > header_size) throw EDatabaseError("the Paradox field list runs past the header");
  for (std::size_t i = 0; i < fields; ++i) {
    const unsigned type = h[fields_at + 2 * i];
    const unsigned size = h[fields_at + 2 * i + 1];
    TFieldType t;
    if (!ParadoxFieldType(static_cast<unsigned char>(type), &t))
      throw EDatabaseError("field " + std::to_string(i + 1) + " has an unknown type " + Hex(type));
    if (t == ftString && size == 0)
      throw EDatabaseError("field " + std::to_string(i + 1) + " is a text field of size 0");
  }
  std::size_t at = names_at;
  for (int i = 0; i < field_count; ++i) {
    // Each name must end in a zero byte inside the header. If the previous name ended exactly at
    // the header's end, the search covers 0 bytes, finds nothing and throws.
    const void* end = std::memchr(h + at, 0, header_size - at);
    if (!end) throw EDatabaseError("the Paradox field names run past the header");
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - h) + 1;
  }

  // The data block chain, as pxlib walks it when it opens the table: block
  // numbers must stay inside the file, visit no block twice, and the records
  // they hold must add up to the count in the header.
  const std::uint64_t block_size = std::uint64_t{block_kb} * 1024;
  const unsigned file_blocks = U16(head + 0x0C);
  unsigned block = U16(head + 0x0E);
  // Block numbers are 16 bits wide, so 65536 entries cover every possible index.
  std::vector<bool> seen(65536, false);
  long long records = 0;
  unsigned walked = 0;
  while (block > 0) {
    if (seen[block])
      throw EDatabaseError("the Paradox data block chain loops back to block " +
                           std::to_string(block));
    seen[block] = true;
    // Blocks count from 1 and follow the header: with a header of 2048 bytes and 4 KB blocks,
    // block 3 starts at 2048 + 2 * 4096 = 10240.
    const std::uint64_t pos = header_size + (block - 1) * block_size;
    unsigned char bh[6];
    if (pos + sizeof bh > file_size || bytes.ReadAt(pos, bh, sizeof bh) != sizeof bh)
      throw EDatabaseError("Paradox data block " + std::to_string(block) +
                           " lies past the end of the file");
    // Bytes 4 and 5 hold the signed offset of the block's last record. With records of 50 bytes,
    // 150 means 4 records and -50 means none. Blocks beyond the header's block count are still
    // checked for place and repetition, but add no records.
    if (walked < file_blocks)
      records += static_cast<std::int16_t>(U16(bh + 4)) / static_cast<int>(record_size) + 1;
    ++walked;
    block = U16(bh);
  }
  if (records != static_cast<std::int32_t>(U32(head + 0x06)))
    throw EDatabaseError("the Paradox data blocks do not hold the record count of the header");
  return checked;
}

// A read-only stdio stream over the table's bytes for pxlib, with a bound on
// the number of seeks: whatever pxlib does, it ends.
struct GuardedStream {
  // Borrowed from the caller of ReadParadoxLayout.
  const TableBytes* bytes;
  std::uint64_t pos = 0;
  long seeks_left = 0;
};

ssize_t StreamRead(void* cookie, char* buf, size_t n) {
  auto* s = static_cast<GuardedStream*>(cookie);
  try {
    std::size_t got = s->bytes->ReadAt(s->pos, buf, n);
    s->pos += got;
    return static_cast<ssize_t>(got);
  } catch (...) {
    return -1;  // no exception may cross pxlib's C frames
  }
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<GuardedStream*>(cookie);
  // Once the budget is spent every further seek fails, which pxlib sees as an I/O error.
  if (--s->seeks_left < 0) return -1;
  long long base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<long long>(s->pos)
                                        : static_cast<long long>(s->bytes->Size());
  // A target past the end is accepted, one before the start is not. The new position goes back
  // through offset, as fopencookie requires.
  long long target = base + *offset;
  if (target < 0) return -1;
  s->pos = static_cast<std::uint64_t>(target);
  *offset = target;
  return 0;
}

// Nothing to free: the cookie is a local of ReadParadoxLayout.
int StreamClose(void*) { return 0; }

void RecordError(pxdoc_t*, int level, const char* msg, void* data) {
  auto* message = static_cast<std::string*>(data);
  // Keeps the first message that is not a warning; later ones do not overwrite it.
  if (level != PX_Warning && message->empty()) *message = msg ? msg : "unknown error";
}

// Owns what pxlib allocated, and the stream, on every way out.
struct PxDocument {
  pxdoc_t* doc = nullptr;
  std::FILE* fp = nullptr;
  bool opened = false;
  ~PxDocument() {
    // The document goes before the stream it reads from. Px() cannot throw here, since doc is set
    // only after it has succeeded.
    if (doc) {
      // A failed open may leave px_indexdata pointing at memory it already freed.
      if (!opened) doc->px_indexdata = nullptr;
      Px().del(doc);
    }
    if (fp) std::fclose(fp);
  }
};

}  // namespace

// Leaves type untouched when it returns false. CheckHeader uses the same mapping, so a field type
// unknown here is refused before pxlib opens the table.
bool ParadoxFieldType(unsigned char b, TFieldType* type) {
  switch (b) {
    case pxfAlpha:
      *type = ftString;
      return true;
    case pxfDate:
      *type = ftDate;
      return true;
    case pxfShort:
      *type = ftSmallint;
      return true;
    case pxfLong:
      *type = ftInteger;
      return true;
    case pxfCurrency:
      *type = ftCurrency;
      return true;
    case pxfNumber:
      *type = ftFloat;
      return true;
    case pxfLogical:
      *type = ftBoolean;
      return true;
    case pxfMemoBLOb:
      *type = ftMemo;
      return true;
    case pxfBLOb:
      *type = ftBlob;
      return true;
    case pxfFmtMemoBLOb:
      *type = ftFmtMemo;
      return true;
    case pxfOLE:
      *type = ftParadoxOle;
      return true;
    case pxfGraphic:
      *type = ftGraphic;
      return true;
    case pxfTime:
      *type = ftTime;
      return true;
    case pxfTimestamp:
      *type = ftDateTime;
      return true;
    case pxfAutoInc:
      *type = ftAutoInc;
      return true;
    case pxfBCD:
      *type = ftBCD;
      return true;
    case pxfBytes:
      *type = ftBytes;
      return true;
    default:
      return false;
  }
}

TableLayout ReadParadoxLayout(const TableBytes& bytes) {
  const CheckedHeader checked = CheckHeader(bytes);

  GuardedStream stream{&bytes};
  // pxlib repositions its stream for about every read of the header (it reads the
  // field names byte by byte) and once for each data block.
  stream.seeks_left =
      256 + 4 * static_cast<long>(checked.header_size) + 4 * static_cast<long>(bytes.Size() / 1024);
  cookie_io_functions_t io{};
  io.read = StreamRead;
  io.seek = StreamSeek;
  io.close = StreamClose;

  // Declared before px, because pxlib may still report into it while px deletes the document.
  std::string error;
  PxDocument px;
  px.fp = ::fopencookie(&stream, "rb", io);
  if (!px.fp) throw EDatabaseError("no stream for the Paradox reader");
  // Loaded only after the header has passed, so a damaged table gets its own message even where
  // pxlib is not installed.
  const PxLib& lib = Px();
  px.doc = lib.new3(RecordError, nullptr, nullptr, nullptr, &error);
  if (!px.doc) throw EDatabaseError("the Paradox reader cannot start");
  if (lib.open_fp(px.doc, px.fp) < 0)
    throw EDatabaseError(error.empty() ? "the Paradox reader cannot open the table" : error);
  // Set only after a successful open; the destructor of px treats the document differently without
  // it.
  px.opened = true;

  const int n = lib.get_num_fields(px.doc);
  pxfield_t* fields = lib.get_fields(px.doc);
  if (n != checked.field_count || !fields)
    throw EDatabaseError("the Paradox reader disagrees with the header's field count");

  TableLayout layout;
  layout.code_page = checked.code_page;
  for (int i = 0; i < n; ++i) {
    TableColumn c;
    if (!ParadoxFieldType(static_cast<unsigned char>(fields[i].px_ftype), &c.type))
      throw EDatabaseError("field " + std::to_string(i + 1) + " has an unknown type");
    c.size = fields[i].px_flen;
    // The name is copied while px still holds the document, with no conversion from the code page
    // here. A null name leaves the column's name as it was made.
    if (fields[i].px_fname) c.name = fields[i].px_fname;
    layout.columns.push_back(std::move(c));
  }
  return layout;
}

}  // namespace qpl
