/*
 * Builds a PDF as numbered objects, noting the byte offset of each, and closes with the
 * cross-reference table made from those offsets. Begin comes first, objects follow in any order,
 * and End comes last. Bytes gather in buffer_ and go to the sink in large pieces. The free
 * functions make the numbers, strings and compressed data that object bodies need.
 */
#include "platform/pdf_writer.h"

#include <libdeflate.h>

#include <charconv>

#include "platform/errors.h"

namespace qpl {

namespace {

// An unsigned number of at least width digits, padded with zeros.
void AppendPadded(std::string& out, unsigned long long v, std::size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto digits = static_cast<std::size_t>(r.ptr - buf);
  // 1234 at width 10 becomes 0000001234; a longer number is kept whole.
  if (digits < width) out.append(width - digits, '0');
  out.append(buf, digits);
}

}  // namespace

void AppendInt(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Never through the C library's formatting: a decimal comma of the user's
// locale would break the syntax.
void AppendReal(std::string& out, double v) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  // A value too long for the buffer is written as 0, which keeps the syntax intact.
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  // A finite number has four decimals here, so the trimming stops at the point: 12.5000 gives
  // 12.5, 100.0000 gives 100, and -0.00001 shrinks to -0, then 0.
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  while (s.ends_with('0')) s.remove_suffix(1);
  if (s.ends_with('.')) s.remove_suffix(1);
  if (s == "-0") s = "0";
  out += s;
}

void AppendHex4(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789ABCDEF";
  out += kHex[(v >> 12) & 15];
  out += kHex[(v >> 8) & 15];
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void AppendUtf16Hex(std::string& out, char32_t cp) {
  if (cp > 0xFFFF) {
    // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten DE00.
    cp -= 0x10000;
    AppendHex4(out, 0xD800 + static_cast<unsigned>(cp >> 10));
    AppendHex4(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
  } else {
    AppendHex4(out, static_cast<unsigned>(cp));
  }
}

// The mark FEFF tells a reader that UTF-16 follows: "A" becomes <FEFF0041>.
std::string TextString(std::u32string_view s) {
  std::string out = "<FEFF";
  for (char32_t c : s) AppendUtf16Hex(out, c);
  out += '>';
  return out;
}

void Deflate(std::string_view in, std::string& out, int level) {
  // A compressor per level and thread, made once: making one costs more than
  // compressing a page.
  struct Compressor {
    libdeflate_compressor* c = nullptr;
    ~Compressor() { libdeflate_free_compressor(c); }
  };
  thread_local Compressor compressors[13];
  if (level < 1) level = 1;
  if (level > 12) level = 12;
  Compressor& compressor = compressors[level];
  if (!compressor.c) compressor.c = libdeflate_alloc_compressor(level);
  if (!compressor.c) throw EInOutError("Cannot compress the PDF content (out of memory)");
  // Room for the worst case, cut to the real length below. The input must not be a view of out,
  // whose bytes this may move.
  out.resize(libdeflate_zlib_compress_bound(compressor.c, in.size()));
  const std::size_t length =
      libdeflate_zlib_compress(compressor.c, in.data(), in.size(), out.data(), out.size());
  if (length == 0) throw EInOutError("Cannot compress the PDF content");
  out.resize(length);
}

// ---------------------------------------------------------------------------
// PdfWriter

void PdfWriter::Reset() {
  buffer_.clear();
  written_ = 0;
  offsets_.assign(1, 0);
}

void PdfWriter::Begin(int reserved) {
  Reset();
  // Numbers 1 to reserved can be used at once; with 3 reserved, NewObject first returns 4.
  offsets_.assign(static_cast<std::size_t>(reserved) + 1, 0);
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

int PdfWriter::NewObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size()) - 1;
}

void PdfWriter::BeginObject(int number) {
  // Taken before the head is put, since the table must point at the object's first byte.
  offsets_[static_cast<std::size_t>(number)] = Offset();
  std::string head;
  AppendInt(head, number);
  head += " 0 obj\n";
  Put(head);
}

void PdfWriter::PutObject(int number, std::string_view body) {
  BeginObject(number);
  Put(body);
  Put("\nendobj\n");
}

void PdfWriter::PutStream(int number, std::string_view dict_extra, std::string_view deflated) {
  BeginObject(number);
  std::string head = "<</Length ";
  // Counts the compressed bytes alone, not the line break before endstream.
  AppendInt(head, static_cast<long long>(deflated.size()));
  head += "/Filter/FlateDecode";
  head += dict_extra;
  head += ">>\nstream\n";
  Put(head);
  Put(deflated);
  Put("\nendstream\nendobj\n");
}

void PdfWriter::Put(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= (1u << 16)) Flush();
}

void PdfWriter::Flush() {
  if (buffer_.empty()) return;
  try {
    sink_.Write(buffer_);
  } catch (...) {
    // Bytes that failed to go out are dropped, so a later Flush does not send them again.
    buffer_.clear();
    throw;
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void PdfWriter::End(int root, int info) {
  const std::uint64_t xref = Offset();
  std::string x = "xref\n0 ";
  AppendInt(x, static_cast<long long>(offsets_.size()));
  x += "\n0000000000 65535 f \n";
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    // Ten digits and the ten characters after them make the 20 bytes the format fixes for an
    // entry.
    AppendPadded(x, offsets_[i], 10);
    x += " 00000 n \n";
  }
  x += "trailer\n<</Size ";
  AppendInt(x, static_cast<long long>(offsets_.size()));
  x += "/Root ";
  AppendInt(x, root);
  x += " 0 R/Info ";
  AppendInt(x, info);
  x += " 0 R>>\nstartxref\n";
  AppendInt(x, static_cast<long long>(xref));
  x += "\n%%EOF\n";
  Put(x);
  Flush();
}

}  // namespace qpl
