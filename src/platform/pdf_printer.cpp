#include "platform/pdf_printer.h"

#include <QtCore/QByteArray>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtGui/QRawFont>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace qpl {

namespace {

// Page sizes in whole points (A4 rounded), as PDF viewers report the paper.
double PaperPointsWidth(PaperSize paper) { return paper == PaperSize::A4 ? 595.0 : 612.0; }
double PaperPointsHeight(PaperSize paper) { return paper == PaperSize::A4 ? 842.0 : 792.0; }

void AppendInt(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A real with at most four decimals, without trailing zeros. Never through the
// C library's formatting: a decimal comma of the user's locale breaks the syntax.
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

// An unsigned number of at least width digits, padded with zeros.
void AppendPadded(std::string& out, unsigned long long v, std::size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto digits = static_cast<std::size_t>(r.ptr - buf);
  if (digits < width) out.append(width - digits, '0');
  out.append(buf, digits);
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
    cp -= 0x10000;
    AppendHex4(out, 0xD800 + static_cast<unsigned>(cp >> 10));
    AppendHex4(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
  } else {
    AppendHex4(out, static_cast<unsigned>(cp));
  }
}

// A text string of the document information, as UTF-16 with its byte order mark.
std::string TextString(const QString& s) {
  std::string out = "<FEFF";
  for (QChar c : s) AppendHex4(out, c.unicode());
  out += '>';
  return out;
}

// Deflates in into out (replacing it). Fast levels: the content is mostly the
// same few operators, which compress well at any level.
void Deflate(std::string_view in, std::string& out, int level) {
  uLongf length = compressBound(static_cast<uLong>(in.size()));
  out.resize(length);
  const int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), level);
  if (rc != Z_OK)
    throw EInOutError("Cannot compress the PDF content (zlib error " + std::to_string(rc) + ")");
  out.resize(length);
}

struct FontFileData {
  std::string deflated;
  std::size_t length = 0;
};

// A font file as it is embedded, read and compressed once per process.
const FontFileData& FontFile(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, FontFileData> files;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = files.find(path);
  if (it != files.end()) return it->second;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  std::string data(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size <= 0 || !in.seekg(0) || !in.read(data.data(), size))
    throw EInOutError("Cannot read the font file " + path);
  FontFileData file;
  file.length = data.size();
  Deflate(data, file.deflated, 2);
  return files.emplace(path, std::move(file)).first->second;
}

unsigned U16(const QByteArray& t, int at) {
  if (at + 2 > t.size()) return 0;
  return (static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]);
}
int S16(const QByteArray& t, int at) { return static_cast<std::int16_t>(U16(t, at)); }

// One TrueType file of the document: embedded once, described once.
struct FaceFile {
  std::string path, name;
  const QRawFont* raw = nullptr;
  bool serif = false, fixed = false, italic = false;
  unsigned glyphs = 0;  // from its maxp table
  int descriptor = 0;   // its object
};

// One face at one size: a font resource of its own whose widths are the
// canvas's integer advances at that size.
struct PdfFont {
  FaceFile* file = nullptr;
  int pixels = 0;
  int number = 0;                 // the resource name /F<number>
  std::vector<int> advance;       // by CID; -1 when the CID is not used
  std::vector<char32_t> unicode;  // by CID: the character it shows
  // The CID of a glyph is its glyph id. Characters the face lacks all show its
  // missing glyph (0), but each gets a CID of its own past the face's glyphs,
  // mapped to glyph 0, so that it still reads back as itself.
  unsigned glyphs = 0;  // the face's number of glyphs
  std::map<char32_t, std::uint32_t> missing;

  // Records the character's use; returns its CID.
  std::uint32_t Use(const QtShapedChar& c) {
    std::uint32_t cid = c.glyph;
    if (cid == 0 && c.code_point != 0 && glyphs > 0) {
      auto it = missing.find(c.code_point);
      if (it == missing.end()) {
        const std::uint32_t next = glyphs + static_cast<std::uint32_t>(missing.size());
        // Two-byte CIDs: past the last, the missing characters share glyph 0.
        if (next <= 0xFFFF) it = missing.emplace(c.code_point, next).first;
      }
      if (it != missing.end()) cid = it->second;
    }
    if (cid >= advance.size()) {
      advance.resize(cid + 1, -1);
      unicode.resize(cid + 1, 0);
    }
    if (advance[cid] < 0) {
      advance[cid] = c.advance;
      unicode[cid] = c.code_point;
    } else if (c.code_point < unicode[cid]) {
      // Characters that share a glyph (a blank and a no-break space) read back
      // as the lowest of them, whatever order they came in.
      unicode[cid] = c.code_point;
    }
    return cid;
  }
};

// Writes the PDF string of two-byte CIDs.
void AppendGlyphString(std::string& out, const std::vector<QtShapedChar>& chars) {
  out += '(';
  for (const QtShapedChar& c : chars) {
    const char bytes[2] = {static_cast<char>((c.glyph >> 8) & 0xFF),
                           static_cast<char>(c.glyph & 0xFF)};
    for (char b : bytes) {
      switch (b) {
        case '(':
        case ')':
        case '\\':
          out += '\\';
          out += b;
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += "\\n";
          break;
        default:
          out += b;
      }
    }
  }
  out += ')';
}

std::string WriteFailure(const std::string& path, int error) {
  return "Cannot write the PDF file \"" + path + "\": " + std::strerror(error);
}

}  // namespace

// ---------------------------------------------------------------------------
// The canvas: QtCanvas's measurements, PDF operators for the drawing.

class PdfCanvas : public QtCanvas {
 public:
  // The content of the page being drawn; nullptr between documents.
  std::string* content = nullptr;

  std::vector<std::unique_ptr<PdfFont>> fonts;
  std::map<std::string, std::unique_ptr<FaceFile>> files;

  // Forgets the fonts of the previous file.
  void StartFile() {
    fonts.clear();
    files.clear();
    by_face_.clear();
    last_face_ = nullptr;
    last_font_ = nullptr;
  }

  void StartPage(std::string& page, double page_points_height) {
    content = &page;
    page.clear();
    // Device units of the 300 dpi page, origin at the top left corner, y down.
    page += "0.24 0 0 -0.24 0 ";
    AppendReal(page, page_points_height);
    page += " cm\n";
    in_text_ = false;
    text_font_ = nullptr;
    pen_valid_ = false;
  }

  // Closes what is open on the page; the content is then complete.
  void EndPage() {
    EndText();
    content = nullptr;
  }

 protected:
  void DoTextOut(int x, int y, std::string_view s) override {
    if (!content || s.empty()) return;
    const QtFaceInfo& face = CurrentFace();
    PdfFont& font = FontOf(face);
    shaped_.clear();
    Shape(s, shaped_);
    std::string& out = *content;
    if (!in_text_) {
      out += "BT\n";
      in_text_ = true;
    }
    if (text_font_ != &font) {
      out += "/F";
      AppendInt(out, font.number);
      out += ' ';
      AppendInt(out, font.pixels);
      out += " Tf\n";
      text_font_ = &font;
    }
    const int baseline = y + face.ascent;
    // A Tj leaves the text position after its last glyph, by the widths that are
    // the integer advances, so text that continues where the last ended (the next
    // token of a line, in this font or another) needs no new position.
    if (!pen_valid_ || x != pen_ || baseline != pen_baseline_) {
      out += "1 0 0 -1 ";
      AppendInt(out, x);
      out += ' ';
      AppendInt(out, baseline);
      out += " Tm";
    }
    int pen = x;
    for (QtShapedChar& c : shaped_) {
      c.glyph = font.Use(c);  // from here on the CID
      pen += c.advance;
    }
    AppendGlyphString(out, shaped_);
    out += "Tj\n";
    pen_valid_ = true;
    pen_ = pen;
    pen_baseline_ = baseline;
    if ((FontStyle() & fsUnderline) && pen > x) {
      const Rule rule{x, pen, baseline + face.underline_position - face.line_thickness / 2,
                      face.line_thickness};
      // Underlined text that continues the last underlined text extends its bar.
      if (!underlines_.empty() && underlines_.back().right == x &&
          underlines_.back().top == rule.top && underlines_.back().height == rule.height)
        underlines_.back().right = pen;
      else
        underlines_.push_back(rule);
    }
  }

  void DoRectangle(int left, int top, int right, int bottom) override {
    if (!content) return;
    EndText();
    if (right <= left || bottom <= top) return;
    // Filled white, then outlined 1 unit inside left..right-1, top..bottom-1, as on
    // the classic canvas; it covers what was drawn before it.
    std::string& out = *content;
    out += "q 1 g 0 G 1 w 2 J 0 j ";
    AppendReal(out, left + 0.5);
    out += ' ';
    AppendReal(out, top + 0.5);
    out += ' ';
    AppendInt(out, right - left - 1);
    out += ' ';
    AppendInt(out, bottom - top - 1);
    out += " re B Q\n";
  }

 private:
  struct Rule {
    int left, right;
    double top, height;
  };

  PdfFont& FontOf(const QtFaceInfo& face) {
    if (&face == last_face_) return *last_font_;
    auto it = by_face_.find(&face);
    if (it == by_face_.end()) {
      auto font = std::make_unique<PdfFont>();
      auto& file = files[face.path];
      if (!file) {
        file = std::make_unique<FaceFile>();
        file->path = face.path;
        file->name = face.postscript_name;
        file->raw = face.raw;
        file->serif = face.postscript_name.find("Serif") != std::string::npos;
        file->fixed = face.postscript_name.find("Mono") != std::string::npos;
        file->italic = face.postscript_name.find("Italic") != std::string::npos;
        file->glyphs = U16(face.raw->fontTable("maxp"), 4);
      }
      font->file = file.get();
      font->pixels = face.pixels;
      font->glyphs = file->glyphs;
      font->number = static_cast<int>(fonts.size()) + 1;
      fonts.push_back(std::move(font));
      it = by_face_.emplace(&face, fonts.back().get()).first;
    }
    last_face_ = &face;
    last_font_ = it->second;
    return *last_font_;
  }

  void EndText() {
    if (!content) return;
    std::string& out = *content;
    if (in_text_) {
      out += "ET\n";
      in_text_ = false;
      text_font_ = nullptr;
      pen_valid_ = false;
    }
    for (const Rule& r : underlines_) {
      AppendInt(out, r.left);
      out += ' ';
      AppendReal(out, r.top);
      out += ' ';
      AppendInt(out, r.right - r.left);
      out += ' ';
      AppendReal(out, r.height);
      out += " re f\n";
    }
    underlines_.clear();
  }

  std::map<const QtFaceInfo*, PdfFont*> by_face_;
  const QtFaceInfo* last_face_ = nullptr;
  PdfFont* last_font_ = nullptr;
  bool in_text_ = false;
  PdfFont* text_font_ = nullptr;
  // Where the last Tj of the text object left the text position.
  bool pen_valid_ = false;
  int pen_ = 0, pen_baseline_ = 0;
  std::vector<QtShapedChar> shaped_;
  std::vector<Rule> underlines_;
};

// ---------------------------------------------------------------------------
// The file: objects written as they are complete, the cross-reference at the end.

struct PdfPrinter::Impl {
  PdfCanvas canvas;

  // The temporary file, while a command writes one.
  int fd = -1;
  std::string temp;
  std::string path;
  std::string buffer;
  std::uint64_t written = 0;  // bytes that reached the file
  bool failed = false;

  std::vector<std::uint64_t> offsets{0};  // by object number
  std::vector<int> pages;
  std::string page, deflated;
  bool page_open = false;

  static constexpr int kCatalog = 1, kPages = 2, kResources = 3, kInfo = 4;

  bool Open() const { return fd >= 0; }

  std::uint64_t Offset() const { return written + buffer.size(); }

  void Put(std::string_view s) {
    buffer += s;
    if (buffer.size() >= (1u << 16)) Flush();
  }

  void Flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        failed = true;
        buffer.clear();
        throw EInOutError(WriteFailure(path, error));
      }
      done += static_cast<std::size_t>(n);
    }
    written += buffer.size();
    buffer.clear();
  }

  int NewObject() {
    offsets.push_back(0);
    return static_cast<int>(offsets.size()) - 1;
  }

  void BeginObject(int number) {
    offsets[static_cast<std::size_t>(number)] = Offset();
    std::string head;
    AppendInt(head, number);
    head += " 0 obj\n";
    Put(head);
  }

  void PutStream(int number, std::string_view dict_extra, std::string_view deflated_data) {
    BeginObject(number);
    std::string head = "<</Length ";
    AppendInt(head, static_cast<long long>(deflated_data.size()));
    head += "/Filter/FlateDecode";
    head += dict_extra;
    head += ">>\nstream\n";
    Put(head);
    Put(deflated_data);
    Put("\nendstream\nendobj\n");
  }

  void Create(const std::string& target) {
    path = target;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int file = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file < 0) {
      const int error = errno;
      throw EInOutError("Cannot create the PDF file \"" + target + "\": " + std::strerror(error));
    }
    fd = file;
    temp = pattern;
    // The file gets the permissions a new file would have (mkostemp's are private),
    // or those of the file it replaces.
    struct stat existing {};
    mode_t mode;
    if (::stat(target.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    written = 0;
    buffer.clear();
    failed = false;
    offsets.assign(5, 0);
    pages.clear();
    canvas.StartFile();
    Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  }

  // Closes and removes the temporary file, if any.
  void Drop() {
    canvas.EndPage();
    page_open = false;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
    }
    fd = -1;
    temp.clear();
    buffer.clear();
    pages.clear();
    offsets.assign(1, 0);
    canvas.StartFile();
  }

  void StartPage(PaperSize paper) {
    canvas.StartPage(page, PaperPointsHeight(paper));
    page_open = true;
  }

  void EndPage() {
    if (!page_open) return;
    canvas.EndPage();
    page_open = false;
    Deflate(page, deflated, 1);
    const int contents = NewObject();
    PutStream(contents, "", deflated);
    const int number = NewObject();
    BeginObject(number);
    std::string obj = "<</Type/Page/Parent 2 0 R/Resources 3 0 R/Contents ";
    AppendInt(obj, contents);
    obj += " 0 R>>\nendobj\n";
    Put(obj);
    pages.push_back(number);
    // A page is not kept: its content is written, and a large one released.
    if (page.capacity() > (1u << 20)) std::string().swap(page);
  }

  void WriteFaceFile(FaceFile& file) {
    const FontFileData& data = FontFile(file.path);
    const int stream = NewObject();
    std::string extra = "/Length1 ";
    AppendInt(extra, static_cast<long long>(data.length));
    PutStream(stream, extra, data.deflated);

    const QRawFont& raw = *file.raw;
    const QByteArray head = raw.fontTable("head");
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray post = raw.fontTable("post");
    const QByteArray os2 = raw.fontTable("OS/2");
    const double em = U16(head, 18) > 0 ? U16(head, 18) : 2048;
    auto scaled = [&](int v) { return static_cast<long long>(std::lround(v * 1000.0 / em)); };
    const int ascent = S16(hhea, 4), descent = S16(hhea, 6);
    const int cap_height = U16(os2, 0) >= 2 ? S16(os2, 88) : ascent;
    double italic_angle = 0;
    if (post.size() >= 8)
      italic_angle = static_cast<std::int32_t>((U16(post, 4) << 16) | U16(post, 6)) / 65536.0;
    int flags = 32;  // nonsymbolic
    if (file.fixed) flags |= 1;
    if (file.serif) flags |= 2;
    if (file.italic) flags |= 64;

    file.descriptor = NewObject();
    BeginObject(file.descriptor);
    std::string d = "<</Type/FontDescriptor/FontName/" + file.name + "/Flags ";
    AppendInt(d, flags);
    d += "/FontBBox[";
    AppendInt(d, scaled(S16(head, 36)));
    d += ' ';
    AppendInt(d, scaled(S16(head, 38)));
    d += ' ';
    AppendInt(d, scaled(S16(head, 40)));
    d += ' ';
    AppendInt(d, scaled(S16(head, 42)));
    d += "]/ItalicAngle ";
    AppendReal(d, italic_angle);
    d += "/Ascent ";
    AppendInt(d, scaled(ascent));
    d += "/Descent ";
    AppendInt(d, scaled(descent));
    d += "/CapHeight ";
    AppendInt(d, scaled(cap_height));
    d += "/StemV ";
    AppendInt(d, (file.name.find("Bold") != std::string::npos) ? 120 : 80);
    d += "/FontFile2 ";
    AppendInt(d, stream);
    d += " 0 R>>\nendobj\n";
    Put(d);
  }

  // Writes a font resource; returns its object.
  int WriteFont(const PdfFont& font) {
    // Widths in thousandths of the em: the advance at this size, exactly.
    std::string widths = "[";
    std::string cmap_entries;
    int entries = 0;
    std::string cmap_block;
    auto flush_block = [&] {
      if (entries == 0) return;
      AppendInt(cmap_entries, entries);
      cmap_entries += " beginbfchar\n" + cmap_block + "endbfchar\n";
      cmap_block.clear();
      entries = 0;
    };
    const std::size_t count = font.advance.size();
    for (std::size_t g = 0; g < count;) {
      if (font.advance[g] < 0) {
        ++g;
        continue;
      }
      AppendInt(widths, static_cast<long long>(g));
      widths += '[';
      bool first = true;
      for (; g < count && font.advance[g] >= 0; ++g) {
        if (!first) widths += ' ';
        first = false;
        AppendReal(widths, font.advance[g] * 1000.0 / font.pixels);
        cmap_block += '<';
        AppendHex4(cmap_block, static_cast<unsigned>(g));
        cmap_block += "> <";
        AppendUtf16Hex(cmap_block, font.unicode[g]);
        cmap_block += ">\n";
        if (++entries == 100) flush_block();
      }
      widths += "]\n";
    }
    flush_block();
    widths += ']';

    const std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
        cmap_entries + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const int to_unicode = NewObject();
    Deflate(cmap, deflated, 6);
    PutStream(to_unicode, "", deflated);

    // Identity, unless there are CIDs for missing characters: those show glyph 0.
    std::string cid_to_gid = "/Identity";
    if (!font.missing.empty()) {
      std::string map;
      map.reserve(font.advance.size() * 2);
      for (std::size_t cid = 0; cid < font.advance.size(); ++cid) {
        const std::size_t gid = cid < font.glyphs ? cid : 0;
        map += static_cast<char>((gid >> 8) & 0xFF);
        map += static_cast<char>(gid & 0xFF);
      }
      const int map_object = NewObject();
      Deflate(map, deflated, 6);
      PutStream(map_object, "", deflated);
      cid_to_gid = " ";
      AppendInt(cid_to_gid, map_object);
      cid_to_gid += " 0 R";
    }

    const int cid_font = NewObject();
    BeginObject(cid_font);
    std::string c = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + font.file->name +
                    "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
                    "/FontDescriptor ";
    AppendInt(c, font.file->descriptor);
    c += " 0 R/CIDToGIDMap" + cid_to_gid + "/DW 0/W " + widths + ">>\nendobj\n";
    Put(c);

    const int type0 = NewObject();
    BeginObject(type0);
    std::string t = "<</Type/Font/Subtype/Type0/BaseFont/" + font.file->name +
                    "/Encoding/Identity-H/DescendantFonts[";
    AppendInt(t, cid_font);
    t += " 0 R]/ToUnicode ";
    AppendInt(t, to_unicode);
    t += " 0 R>>\nendobj\n";
    Put(t);
    return type0;
  }

  // Writes everything that follows the pages and closes the file.
  void Finish(PaperSize paper) {
    for (auto& [name, file] : canvas.files) WriteFaceFile(*file);
    std::string resources = "<</ProcSet[/PDF/Text]/Font<<";
    for (const auto& font : canvas.fonts) {
      const int number = WriteFont(*font);
      resources += "/F";
      AppendInt(resources, font->number);
      resources += ' ';
      AppendInt(resources, number);
      resources += " 0 R";
    }
    resources += ">>>>\nendobj\n";
    BeginObject(kResources);
    Put(resources);

    BeginObject(kPages);
    std::string kids = "<</Type/Pages/MediaBox[0 0 ";
    AppendReal(kids, PaperPointsWidth(paper));
    kids += ' ';
    AppendReal(kids, PaperPointsHeight(paper));
    kids += "]/Count ";
    AppendInt(kids, static_cast<long long>(pages.size()));
    kids += "/Kids[";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i) kids += (i % 16 == 0) ? '\n' : ' ';
      AppendInt(kids, pages[i]);
      kids += " 0 R";
    }
    kids += "]>>\nendobj\n";
    Put(kids);

    BeginObject(kCatalog);
    Put("<</Type/Catalog/Pages 2 0 R>>\nendobj\n");

    BeginObject(kInfo);
    Put("<</Title" + TextString(QFileInfo(QString::fromStdString(path)).completeBaseName()) +
        "/Creator" + TextString(QStringLiteral("QPL 32bit Version 1.0")) + ">>\nendobj\n");

    const std::uint64_t xref = Offset();
    std::string x = "xref\n0 ";
    AppendInt(x, static_cast<long long>(offsets.size()));
    x += "\n0000000000 65535 f \n";
    for (std::size_t i = 1; i < offsets.size(); ++i) {
      AppendPadded(x, offsets[i], 10);
      x += " 00000 n \n";
    }
    x += "trailer\n<</Size ";
    AppendInt(x, static_cast<long long>(offsets.size()));
    x += "/Root 1 0 R/Info 4 0 R>>\nstartxref\n";
    AppendInt(x, static_cast<long long>(xref));
    x += "\n%%EOF\n";
    Put(x);
    Flush();
    const int file = fd;
    fd = -1;
    if (::close(file) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      throw EInOutError(WriteFailure(path, error));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      throw EInOutError(WriteFailure(path, error));
    }
    temp.clear();
    offsets.assign(1, 0);
    pages.clear();
    canvas.StartFile();
  }
};

PdfPrinter::PdfPrinter(std::string path, PaperSize paper)
    : path_(std::move(path)), paper_(paper), impl_(std::make_unique<Impl>()) {}

PdfPrinter::~PdfPrinter() { DropAll(); }

Canvas& PdfPrinter::GetCanvas() { return impl_->canvas; }

void PdfPrinter::DropAll() { impl_->Drop(); }

void PdfPrinter::DoBeginDoc() {
  if (aborted_) throw EInOutError("The print job was aborted");
  if (impl_->failed) throw EInOutError("Cannot write the PDF file \"" + path_ + "\"");
  if (!impl_->Open()) impl_->Create(path_);
  // A further document of the same command starts on a page of its own.
  impl_->EndPage();
  impl_->StartPage(paper_);
}

void PdfPrinter::DoNewPage() {
  if (!impl_->Open()) throw EInOutError("No document is being printed");
  impl_->EndPage();
  impl_->StartPage(paper_);
}

void PdfPrinter::DoEndDoc() {
  if (!impl_->Open()) return;
  impl_->EndPage();
  // The file stays open for the command's further documents; a write that
  // fails is reported with the document rather than at the end.
  impl_->Flush();
}

void PdfPrinter::DoAbort() {
  aborted_ = true;
  DropAll();
}

void PdfPrinter::EndCommand(bool ok) {
  const bool keep = ok && !aborted_ && !impl_->failed;
  const bool failed = ok && impl_->failed && impl_->Open();
  aborted_ = false;
  if (!impl_->Open() || !keep) {
    DropAll();
    impl_->failed = false;
    if (failed) throw EInOutError("Cannot write the PDF file \"" + path_ + "\"");
    return;
  }
  try {
    impl_->EndPage();
    impl_->Finish(paper_);
  } catch (...) {
    DropAll();
    impl_->failed = false;
    throw;
  }
}

}  // namespace qpl
