#include "pdf/pdf_writer.h"

#include <libdeflate.h>

#include <charconv>

#include "host/errors.h"

namespace qpl {

namespace {

// An unsigned number of at least width digits, padded with zeros.
void AppendPadded(std::string& out, unsigned long long v, std::size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto digits = static_cast<std::size_t>(r.ptr - buf);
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
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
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

void AppendHex2(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789ABCDEF";
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void AppendUtf16Hex(std::string& out, char32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    AppendHex4(out, 0xD800 + static_cast<unsigned>(cp >> 10));
    AppendHex4(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
  } else {
    AppendHex4(out, static_cast<unsigned>(cp));
  }
}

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
  out.resize(libdeflate_zlib_compress_bound(compressor.c, in.size()));
  const std::size_t length =
      libdeflate_zlib_compress(compressor.c, in.data(), in.size(), out.data(), out.size());
  if (length == 0) throw EInOutError("Cannot compress the PDF content");
  out.resize(length);
}

// ---------------------------------------------------------------------------
// PdfWriter

namespace {
// Objects of one object stream: enough for the dictionaries to compress well,
// few enough that a reader finds one without unpacking much.
constexpr std::size_t kPackedPerStream = 200;
// An object stream that reaches this size is written: it holds the link lists
// of pages full of links (a cross-reference has one for every use), repetitive
// text that the fastest level packs nearly as small as level 6, in a third of
// the time. Smaller streams, the dictionaries of pages, fonts and bookmarks,
// take level 6.
constexpr std::size_t kLargePack = std::size_t{128} * 1024;
}  // namespace

void PdfWriter::Reset() {
  buffer_.clear();
  written_ = 0;
  offsets_.assign(1, 0);
  object_streams_ = false;
  packed_.clear();
  pack_.clear();
  pack_offsets_.clear();
  pack_bodies_.clear();
  digest_ = Md5{};
}

PdfWriter::Mark PdfWriter::Here() const {
  return {Offset(), offsets_.size(), pack_, pack_offsets_, pack_bodies_, digest_};
}

void PdfWriter::RewindTo(const Mark& mark) {
  if (mark.offset >= written_) {
    buffer_.resize(static_cast<std::size_t>(mark.offset - written_));
  } else {
    buffer_.clear();
    written_ = mark.offset;
  }
  offsets_.resize(mark.objects);
  // The objects that waited to be packed wait again, wherever a later stream put them.
  if (packed_.size() > mark.objects) packed_.resize(mark.objects);
  pack_ = mark.pack;
  pack_offsets_ = mark.pack_offsets;
  pack_bodies_ = mark.pack_bodies;
  digest_ = mark.digest;
  for (int number : pack_)
    if (static_cast<std::size_t>(number) < packed_.size())
      packed_[static_cast<std::size_t>(number)] = Packed{};
}

void PdfWriter::Begin(int reserved, bool object_streams) {
  Reset();
  offsets_.assign(static_cast<std::size_t>(reserved) + 1, 0);
  object_streams_ = object_streams;
  Put(object_streams ? "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n" : "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

int PdfWriter::NewObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size()) - 1;
}

void PdfWriter::BeginObject(int number) {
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

void PdfWriter::PutPacked(int number, std::string_view body) {
  if (!object_streams_) {
    PutObject(number, body);
    return;
  }
  pack_.push_back(number);
  AppendInt(pack_offsets_, number);
  pack_offsets_ += ' ';
  AppendInt(pack_offsets_, static_cast<long long>(pack_bodies_.size()));
  pack_offsets_ += ' ';
  pack_bodies_ += body;
  pack_bodies_ += '\n';
  if (pack_.size() >= kPackedPerStream || pack_bodies_.size() >= kLargePack) WritePack();
}

void PdfWriter::WritePack() {
  if (pack_.empty()) return;
  const int stream = NewObject();
  packed_.resize(offsets_.size());
  for (std::size_t i = 0; i < pack_.size(); ++i)
    packed_[static_cast<std::size_t>(pack_[i])] = Packed{stream, static_cast<int>(i)};
  std::string extra = "/Type/ObjStm/N ";
  AppendInt(extra, static_cast<long long>(pack_.size()));
  extra += "/First ";
  AppendInt(extra, static_cast<long long>(pack_offsets_.size()));
  // The offsets and the bodies in one buffer, and the stream, kept for the
  // next pack: a large pack's fresh memory costs as much as compressing it.
  pack_offsets_ += pack_bodies_;
  Deflate(pack_offsets_, pack_deflated_, pack_offsets_.size() >= kLargePack ? 1 : 6);
  PutStream(stream, extra, pack_deflated_);
  pack_.clear();
  pack_offsets_.clear();
  pack_bodies_.clear();
}

void PdfWriter::PutStream(int number, std::string_view dict_extra, std::string_view deflated) {
  BeginObject(number);
  std::string head = "<</Length ";
  AppendInt(head, static_cast<long long>(deflated.size()));
  head += "/Filter/FlateDecode";
  head += dict_extra;
  head += ">>\nstream\n";
  Put(head);
  Put(deflated);
  Put("\nendstream\nendobj\n");
}

void PdfWriter::Put(std::string_view bytes) {
  digest_.Update(bytes);
  buffer_ += bytes;
  if (buffer_.size() >= (1u << 16)) Flush();
}

void PdfWriter::Flush() {
  if (buffer_.empty()) return;
  try {
    sink_.Write(buffer_);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void PdfWriter::End(int root, int info) {
  if (object_streams_) WritePack();
  // Two equal halves: the file was made once and never changed.
  const std::string digest = HexOf(digest_.Final());
  const std::string id = "/ID[<" + digest + "><" + digest + ">]";
  if (object_streams_) {
    // The cross-reference as a stream: per object its type (0 free, 1 at an
    // offset, 2 packed), the offset or the object stream, and the generation or
    // the index in the stream.
    const int number = NewObject();
    offsets_[static_cast<std::size_t>(number)] = Offset();
    packed_.resize(offsets_.size());
    std::string rows;
    rows.reserve(offsets_.size() * 11);
    auto field = [&rows](std::uint64_t v, int bytes) {
      for (int b = bytes - 1; b >= 0; --b) rows += static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      if (i == 0) {
        field(0, 1);
        field(0, 8);
        field(0xFFFF, 2);
      } else if (packed_[i].stream != 0) {
        field(2, 1);
        field(static_cast<std::uint64_t>(packed_[i].stream), 8);
        field(static_cast<std::uint64_t>(packed_[i].index), 2);
      } else {
        field(1, 1);
        field(offsets_[i], 8);
        field(0, 2);
      }
    }
    std::string extra = "/Type/XRef/Size ";
    AppendInt(extra, static_cast<long long>(offsets_.size()));
    extra += "/W[1 8 2]/Root ";
    AppendInt(extra, root);
    extra += " 0 R/Info ";
    AppendInt(extra, info);
    extra += " 0 R";
    extra += id;
    std::string deflated;
    Deflate(rows, deflated, 6);
    PutStream(number, extra, deflated);
    std::string tail = "startxref\n";
    AppendInt(tail, static_cast<long long>(offsets_[static_cast<std::size_t>(number)]));
    tail += "\n%%EOF\n";
    Put(tail);
    Flush();
    return;
  }
  const std::uint64_t xref = Offset();
  std::string x = "xref\n0 ";
  AppendInt(x, static_cast<long long>(offsets_.size()));
  x += "\n0000000000 65535 f \n";
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    AppendPadded(x, offsets_[i], 10);
    x += " 00000 n \n";
  }
  x += "trailer\n<</Size ";
  AppendInt(x, static_cast<long long>(offsets_.size()));
  x += "/Root ";
  AppendInt(x, root);
  x += " 0 R/Info ";
  AppendInt(x, info);
  x += " 0 R";
  x += id;
  x += ">>\nstartxref\n";
  AppendInt(x, static_cast<long long>(xref));
  x += "\n%%EOF\n";
  Put(x);
  Flush();
}

}  // namespace qpl
