/*
 * Turns a canvas font into one of the Liberation faces at a whole pixel size, and text into glyph
 * indexes with integer advances. PinnedFonts::FaceOf picks the face and keeps it; building one
 * registers its font file, checks what Qt returned and looks up the glyphs of all 256 byte values.
 * Shape and Width then read a string through the same ForEachChar, so measured and drawn text
 * agree. Failures to find or load a face are EInOutError.
 */
#include "platform/pinned_fonts.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QRawFont>

#include <cmath>
#include <map>
#include <utility>

#include "platform/errors.h"
#include "platform/utf8.h"

namespace qpl {

namespace {

// Entry b - 0x80 serves byte b, for 0x80 to 0x9F only; other bytes equal their code point.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Reads one character at i, which must lie inside s, and moves i past it. Text that is not valid
// UTF-8 can thus still be read byte by byte: a lone 0x80 becomes 0x20AC.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const utf8::Sequence c = utf8::Decode(s.substr(i));
  i += c.length;
  // A byte that stands alone (ASCII, or one that starts nothing) is itself.
  return c.length == 1 ? Cp1252(static_cast<unsigned char>(s[i - 1])) : c.code_point;
}

namespace {

// The pinned face of a canvas font: its family and the file that holds it.
struct FaceName {
  std::string family;  // "Liberation Serif"
  std::string file;    // "LiberationSerif-BoldItalic.ttf"
  bool bold = false, italic = false;
  // The file name alone settles family, weight and slant, so comparing it is enough for a map key.
  bool operator<(const FaceName& o) const { return file < o.file; }
};

// Names match without regard to case or outer spaces, and one that is not listed falls to the
// serif face. " arial " in bold gives LiberationSans-Bold.ttf.
FaceName PinnedFaceName(const Font& f) {
  const QString n = QString::fromStdString(f.name).trimmed();
  auto is = [&](const char* name) {
    return n.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  FaceName face;
  if (is("Arial") || is("Liberation Sans"))
    face.family = "Liberation Sans";
  else if (is("Courier") || is("Courier New") || is("Liberation Mono"))
    face.family = "Liberation Mono";
  else
    face.family = "Liberation Serif";
  face.bold = (f.style & fsBold) != 0;
  face.italic = (f.style & fsItalic) != 0;
  const char* style = face.bold && face.italic ? "BoldItalic"
                      : face.bold              ? "Bold"
                      : face.italic            ? "Italic"
                                               : "Regular";
  std::string stem = face.family;
  // Each family name above has exactly one space, which the file names lack.
  stem.erase(stem.find(' '), 1);
  face.file = stem + "-" + style + ".ttf";
  return face;
}

// Registers the face's file with the font database, once. Qt's PDF writer embeds
// a font only when it knows the file it came from, so the faces are taken from
// the database rather than loaded from memory.
// Returns the file's path.
std::string RegisterFontFile(const std::string& file) {
  // An empty path records a file that could not be had, so later calls fail at once without
  // searching the folders again.
  static std::map<std::string, std::string> registered;
  auto it = registered.find(file);
  if (it != registered.end()) {
    if (it->second.empty()) throw EInOutError("Font file " + file + " cannot be loaded");
    return it->second;
  }
  // Thrown before anything is recorded, so a call made once the application exists can still
  // succeed.
  if (!QGuiApplication::instance()) throw EInOutError("The printer's fonts need a QGuiApplication");
  static const char* const kFolders[] = {"/usr/share/fonts/truetype/liberation2",
                                         "/usr/share/fonts/truetype/liberation"};
  std::string found;
  for (const char* folder : kFolders) {
    const std::string path = std::string(folder) + "/" + file;
    const QString qpath = QString::fromStdString(path);
    if (QFileInfo::exists(qpath) && QFontDatabase::addApplicationFont(qpath) >= 0) {
      found = path;
      break;
    }
  }
  // Recorded before the throw below, so that a failure is remembered too.
  registered[file] = found;
  if (found.empty())
    throw EInOutError("Font file " + file + " not found (install fonts-liberation2)");
  return found;
}

// Points become pixels at 300 dpi: 10 points are 41.67, rounded to 42. A size of zero or less
// gives 1, as a font needs a positive pixel size.
int PixelSize(int points) {
  int px = static_cast<int>(std::lround(points * 300.0 / 72.0));
  return px > 0 ? px : 1;
}

// Calls f(glyph, code point) for each character of s as the encoding reads it.
template <typename F>
void ForEachChar(PinnedFace& face, TextEncoding encoding, std::string_view s, F&& f) {
  if (encoding == TextEncoding::Utf8) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      // ASCII skips the decoder and reads the byte table directly; in the other branch DecodeUtf8
      // moves i itself.
      if (b < 0x80) {
        f(face.Byte(b), static_cast<char32_t>(b));
        ++i;
      } else {
        const char32_t cp = DecodeUtf8(s, i);
        f(face.ForCodePoint(cp), cp);
      }
    }
  } else {
    for (unsigned char b : s) f(face.Byte(b), Cp1252(b));
  }
}

}  // namespace

char32_t Cp1252(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b; }

// ---------------------------------------------------------------------------
// PinnedFace

struct PinnedFace::Source {
  QRawFont raw;
};

PinnedFace::PinnedFace(const std::string& family, bool bold, bool italic, const std::string& file,
                       int em)
    : source_(std::make_unique<Source>()) {
  // The file must be registered before the QFont is resolved below, or Qt could not find the
  // family in its database.
  path = RegisterFontFile(file);
  QFont font(QString::fromStdString(family));
  font.setPixelSize(em);
  font.setBold(bold);
  font.setItalic(italic);
  // Kerning would make an advance depend on the neighbouring glyph and hinting could alter it,
  // while widths here are plain sums. Without NoFontMerging a missing character could come from
  // another font.
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
  QRawFont& raw = source_->raw;
  raw = QRawFont::fromFont(font);
  // Another font standing in for the pinned one would change every measurement.
  if (!raw.isValid() || raw.familyName() != font.family() ||
      (raw.weight() >= QFont::DemiBold) != bold || (raw.style() != QFont::StyleNormal) != italic)
    throw EInOutError("Font " + family + (bold ? " bold" : "") + (italic ? " italic" : "") +
                      " is not available");
  pixels = em;
  ascent = static_cast<int>(std::lround(raw.ascent()));
  descent = static_cast<int>(std::lround(raw.descent()));
  average = static_cast<int>(std::lround(raw.averageCharWidth()));
  underline_position = raw.underlinePosition();
  // At least one pixel, so an underline at a small size does not grow too thin.
  line_thickness = raw.lineThickness() > 1.0 ? raw.lineThickness() : 1.0;
  // Needs the raw font set above. Bytes go through Cp1252 first, so entry 0x80 holds the glyph of
  // 0x20AC.
  for (int b = 0; b < 256; ++b)
    bytes_[static_cast<std::size_t>(b)] = Lookup(Cp1252(static_cast<unsigned char>(b)));
  // LiberationSerif-Bold.ttf gives LiberationSerif-Bold, but LiberationMono-Regular.ttf gives
  // LiberationMono, without the style.
  postscript_name = file.substr(0, file.rfind('.'));
  const std::string regular = "-Regular";
  if (postscript_name.ends_with(regular))
    postscript_name.resize(postscript_name.size() - regular.size());
}

PinnedFace::~PinnedFace() = default;

const QRawFont& PinnedFace::Raw() const { return source_->raw; }

PinnedGlyph PinnedFace::Lookup(char32_t cp) const {
  QChar chars[2];
  int n = 0;
  if (cp > 0xFFFF) {
    // Qt takes UTF-16, so a code point above 0xFFFF goes in as two surrogates that yield one
    // glyph.
    chars[0] = QChar(QChar::highSurrogate(cp));
    chars[1] = QChar(QChar::lowSurrogate(cp));
    n = 2;
  } else {
    chars[0] = QChar(static_cast<char16_t>(cp));
    n = 1;
  }
  const QRawFont& raw = source_->raw;
  quint32 indexes[2] = {0, 0};
  // Goes in as the room in indexes and comes back as the number of glyphs found.
  int glyphs = 2;
  // A character the face lacks is its missing glyph (index 0), as drawn and as measured.
  if (!raw.glyphIndexesForChars(chars, n, indexes, &glyphs) || glyphs < 1) indexes[0] = 0;
  QPointF advance;
  raw.advancesForGlyphIndexes(indexes, &advance, 1, QRawFont::SeparateAdvances);
  // Each advance is rounded by itself, so a string's width is a sum of integers with no remainder
  // carried along.
  return {indexes[0], static_cast<int>(std::lround(advance.x()))};
}

const PinnedGlyph& PinnedFace::ForCodePoint(char32_t cp) {
  // The byte table serves only ASCII here: from 0x80 on, a byte and the code point of the same
  // value can be different characters. Others are looked up once and kept.
  if (cp < 0x80) return bytes_[cp];
  auto it = others_.find(cp);
  if (it == others_.end()) it = others_.emplace(cp, Lookup(cp)).first;
  return it->second;
}

// Appends to out without clearing it, so a caller that reuses the vector must empty it first.
void PinnedFace::Shape(std::string_view s, TextEncoding encoding, std::vector<ShapedChar>& out) {
  ForEachChar(*this, encoding, s, [&](const PinnedGlyph& g, char32_t cp) {
    out.push_back({g.index, g.advance, cp});
  });
}

// Adds the same advances that Shape hands out, so the result equals the distance a pen moves when
// it draws s.
int PinnedFace::Width(std::string_view s, TextEncoding encoding) {
  int width = 0;
  ForEachChar(*this, encoding, s, [&](const PinnedGlyph& g, char32_t) { width += g.advance; });
  return width;
}

// ---------------------------------------------------------------------------
// PinnedFonts

struct PinnedFonts::Impl {
  // Faces are held by pointer and never removed, so a PinnedFace keeps its address as long as this
  // object lives; QtCanvas uses that address as a key.
  std::map<std::pair<FaceName, int>, std::unique_ptr<PinnedFace>> faces;
  // The face of the canvas font last asked for.
  Font face_font;
  PinnedFace* face = nullptr;
};

PinnedFonts::PinnedFonts() : impl_(std::make_unique<Impl>()) {}
PinnedFonts::~PinnedFonts() = default;

// A repeated request for the same font returns at once. Otherwise the key is file and pixel size,
// so two unlisted font names of equal size and style share one serif face.
PinnedFace& PinnedFonts::FaceOf(const Font& f) {
  if (impl_->face && f == impl_->face_font) return *impl_->face;
  auto key = std::make_pair(PinnedFaceName(f), PixelSize(f.size));
  auto it = impl_->faces.find(key);
  if (it == impl_->faces.end()) {
    const FaceName& name = key.first;
    // A constructor that throws leaves the map and the remembered face as they were.
    auto face =
        std::make_unique<PinnedFace>(name.family, name.bold, name.italic, name.file, key.second);
    it = impl_->faces.emplace(key, std::move(face)).first;
  }
  impl_->face = it->second.get();
  impl_->face_font = f;
  return *impl_->face;
}

}  // namespace qpl
