#include "pdf/pinned_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <unistd.h>

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "host/errors.h"
#include "host/file_io.h"
#include "host/runtime.h"
#include "host/utf8.h"
#include "pdf/truetype_subset.h"

namespace qpl {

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
  bool operator<(const FaceName& o) const { return file < o.file; }
};

// Whether a font name is name, ignoring case and the blanks around it.
bool IsName(std::string_view font, std::string_view name) {
  while (!font.empty() && (font.front() == ' ' || font.front() == '\t')) font.remove_prefix(1);
  while (!font.empty() && (font.back() == ' ' || font.back() == '\t')) font.remove_suffix(1);
  return SameTextIgnoringCase(font, name);
}

FaceName PinnedFaceName(const Font& f) {
  auto is = [&](const char* name) { return IsName(f.name, name); };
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
  stem.erase(stem.find(' '), 1);
  face.file = stem + "-" + style + ".ttf";
  return face;
}

constexpr const char* kFontFolders[] = {"/usr/share/fonts/truetype/liberation2",
                                        "/usr/share/fonts/truetype/liberation"};

// Held while face files are found, opened and closed, and fallback faces
// looked up: the canvases of several threads share the font engine and the
// lists of files (recursive: a face being opened looks up its fallbacks).
std::recursive_mutex& FaceFilesMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The bytes of a face file, mapped once for the process: the faces of every
// thread's canvases, the shaper and the PDF's font programs read the same
// pages. Empty when the file cannot be mapped.
std::string_view FaceFileBytes(const std::string& path) {
  return SharedMappedFile(path, std::size_t{256} << 20);
}

// The path of a face's file, looked up once.
std::string FindFontFile(const std::string& file) {
  std::lock_guard<std::recursive_mutex> lock(FaceFilesMutex());
  static std::map<std::string, std::string> found;
  auto it = found.find(file);
  if (it == found.end()) {
    std::string path;
    for (const char* folder : kFontFolders) {
      const std::string candidate = std::string(folder) + "/" + file;
      if (::access(candidate.c_str(), R_OK) == 0) {
        path = candidate;
        break;
      }
    }
    it = found.emplace(file, path).first;
  }
  if (it->second.empty())
    throw EInOutError("Font file " + file + " not found (install fonts-liberation2)");
  return it->second;
}

FT_Library FreeType() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  if (!library) throw EInOutError("The font engine cannot be started");
  return library;
}

int PixelSize(int points) {
  int px = static_cast<int>(std::lround(points * 300.0 / 72.0));
  return px > 0 ? px : 1;
}

// Whether a character is one a face is asked to draw: not a control character.
bool Drawable(char32_t cp) { return cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0); }

// Whether a character belongs to a script written from right to left (Hebrew,
// Arabic and their neighbours, their presentation forms).
bool RightToLeft(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF);
}

}  // namespace

// The faces fontconfig ranks for each kind and style of pinned face, asked once
// each; a character goes to the first of them that holds it. Only TrueType faces
// are taken, the first of a collection: the PDF embeds TrueType outlines, and
// the face of a file is its first.
class FallbackFaces {
 public:
  FallbackFaces() = default;
  ~FallbackFaces() {
    for (auto& [key, list] : lists_)
      if (list.set) FcFontSetDestroy(list.set);
  }
  FallbackFaces(const FallbackFaces&) = delete;
  FallbackFaces& operator=(const FallbackFaces&) = delete;

  PinnedFace* Find(char32_t cp, const std::string& family, bool bold, bool italic, int em) {
    std::lock_guard<std::recursive_mutex> lock(FaceFilesMutex());
    const Ranked& ranked = RankedFor(family, bold, italic);
    for (const Candidate& c : ranked.candidates) {
      if (!FcCharSetHasChar(c.charset, cp)) continue;
      auto key = std::make_pair(c.path, em);
      auto it = faces_.find(key);
      if (it == faces_.end()) {
        std::unique_ptr<PinnedFace> face;
        try {
          face = std::make_unique<PinnedFace>(c.family, c.bold, c.italic, c.path, em);
        } catch (const EInOutError&) {
          face = nullptr;  // a file FreeType cannot load: the next candidate
        }
        it = faces_.emplace(key, std::move(face)).first;
      }
      if (it->second) return it->second.get();
    }
    return nullptr;
  }

 private:
  struct Candidate {
    std::string path, family;
    bool bold = false, italic = false;
    FcCharSet* charset = nullptr;  // owned by the set
  };
  struct Ranked {
    FcFontSet* set = nullptr;
    std::vector<Candidate> candidates;
  };

  static FcConfig* Config() {
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
  }

  const Ranked& RankedFor(const std::string& family, bool bold, bool italic) {
    auto key = std::make_tuple(family, bold, italic);
    auto it = lists_.find(key);
    if (it != lists_.end()) return it->second;
    Ranked& ranked = lists_[key];
    FcConfig* config = Config();
    if (!config) return ranked;
    const char* generic = family.find("Mono") != std::string::npos   ? "monospace"
                          : family.find("Sans") != std::string::npos ? "sans-serif"
                                                                     : "serif";
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    ranked.set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!ranked.set) return ranked;
    for (int i = 0; i < ranked.set->nfont; ++i) {
      FcPattern* font = ranked.set->fonts[i];
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      FcChar8* name = nullptr;
      FcCharSet* charset = nullptr;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
          FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        continue;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      const std::string path = reinterpret_cast<const char*>(file);
      if (index != 0 || std::string_view(reinterpret_cast<const char*>(format)) != "TrueType")
        continue;
      Candidate c;
      c.path = path;
      if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch)
        c.family = reinterpret_cast<const char*>(name);
      FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(font, FC_SLANT, 0, &slant);
      c.bold = weight >= FC_WEIGHT_BOLD;
      c.italic = slant != FC_SLANT_ROMAN;
      c.charset = charset;
      ranked.candidates.push_back(std::move(c));
    }
    return ranked;
  }

  std::map<std::tuple<std::string, bool, bool>, Ranked> lists_;
  std::map<std::pair<std::string, int>, std::unique_ptr<PinnedFace>> faces_;
};

namespace {

// Calls f(glyph, code point) for each character of s as the encoding reads it.
template <typename F>
void ForEachChar(PinnedFace& face, TextEncoding encoding, std::string_view s, F&& f) {
  if (encoding == TextEncoding::Utf8) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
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

// ---------------------------------------------------------------------------
// PinnedFace

struct PinnedFace::Source {
  // A pinned face is read from its tables, as FreeType would read it, without
  // loading FreeType; any other face is FreeType's.
  std::optional<TrueTypeFace> tables;
  FT_Face face = nullptr;
  long x_scale = 0;  // 16.16, design units to 26.6 device units
  int units_per_em = 0;
  hb_font_t* shaper = nullptr;  // made on the first run shaped
  ~Source() {
    if (shaper) hb_font_destroy(shaper);
    std::lock_guard<std::recursive_mutex> lock(FaceFilesMutex());
    if (face) FT_Done_Face(face);
  }
};

// The metrics are those Qt's FreeType engine gives the same file at the same
// pixel size without hinting, so that the layout is the same whichever draws
// it: the design's values scaled in 26.6 fixed point, the underline's top half
// a thickness above its centre, the advances the design's, unhinted.
PinnedFace::PinnedFace(const std::string& family_name, bool bold_face, bool italic_face,
                       const std::string& file, int em, FallbackFaces* fallbacks)
    : family(family_name),
      bold(bold_face),
      italic(italic_face),
      is_fallback(file.starts_with('/')),
      source_(std::make_unique<Source>()),
      fallbacks_(fallbacks) {
  path = is_fallback ? file : FindFontFile(file);
  if (!is_fallback && OpenTables(em)) return;
  FT_Face& face = source_->face;
  FT_Error opened = 0;
  {
    // Only opening and closing a face use the font engine shared by all
    // threads; the face itself is this one's.
    std::lock_guard<std::recursive_mutex> lock(FaceFilesMutex());
    const std::string_view bytes = FaceFileBytes(path);
    opened = bytes.empty()
                 ? FT_Err_Cannot_Open_Resource
                 : FT_New_Memory_Face(FreeType(), reinterpret_cast<const FT_Byte*>(bytes.data()),
                                      static_cast<FT_Long>(bytes.size()), 0, &face);
  }
  if (opened != 0 || !FT_IS_SCALABLE(face) ||
      FT_Set_Char_Size(face, FT_F26Dot6{em} * 64, FT_F26Dot6{em} * 64, 0, 0) != 0) {
    if (face) {
      std::lock_guard<std::recursive_mutex> lock(FaceFilesMutex());
      FT_Done_Face(face);
    }
    face = nullptr;
    throw EInOutError("Font " + family + (bold ? " bold" : "") + (italic ? " italic" : "") +
                      " cannot be loaded from " + path);
  }
  pixels = em;
  source_->x_scale = face->size->metrics.x_scale;
  source_->units_per_em = face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  SetMetrics(face->size->metrics.y_scale, face->ascender, face->descender,
             os2 ? os2->xAvgCharWidth : 0, face->underline_position, face->underline_thickness);
  missing_glyph_drawn = FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE) == 0 &&
                        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                        face->glyph->outline.n_contours > 0;
  for (int b = 0; b < 256; ++b)
    bytes_[static_cast<std::size_t>(b)] = Lookup(Cp1252(static_cast<unsigned char>(b)));
  if (is_fallback) {
    // A name a PDF font may bear: the face's PostScript name, letters, digits
    // and hyphens only.
    const char* name = FT_Get_Postscript_Name(face);
    for (const char* p = name ? name : family.c_str(); *p; ++p) {
      const char c = *p;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
        postscript_name += c;
    }
    if (postscript_name.empty()) postscript_name = "Fallback";
    return;
  }
  PinnedName(file);
}

void PinnedFace::PinnedName(const std::string& file) {
  postscript_name = file.substr(0, file.rfind('.'));
  const std::string regular = "-Regular";
  if (postscript_name.ends_with(regular))
    postscript_name.resize(postscript_name.size() - regular.size());
}

bool PinnedFace::OpenTables(int em) {
  const std::string_view bytes = FaceFileBytes(path);
  if (!TrueTypeFace::Readable(bytes)) return false;
  const TrueTypeFace& t = source_->tables.emplace(bytes);
  pixels = em;
  source_->units_per_em = t.UnitsPerEm();
  // FreeType's scale of a size asked in whole pixels, both ways.
  source_->x_scale = FixedDivide(long{em} * 64, t.UnitsPerEm());
  SetMetrics(source_->x_scale, t.Ascender(), t.Descender(), t.AverageWidth(), t.UnderlinePosition(),
             t.UnderlineThickness());
  missing_glyph_drawn = t.MissingGlyphHasOutline();
  for (int b = 0; b < 256; ++b)
    bytes_[static_cast<std::size_t>(b)] = Lookup(Cp1252(static_cast<unsigned char>(b)));
  PinnedName(path.substr(path.rfind('/') + 1));
  return true;
}

void PinnedFace::SetMetrics(long y_scale, long ascender, long descender, long average_width,
                            long underline_at, long underline_thickness) {
  auto scaled = [&](long design) { return FixedMultiply(design, y_scale); };
  ascent = static_cast<int>(std::lround(scaled(ascender) / 64.0));
  descent = static_cast<int>(std::lround(-scaled(descender) / 64.0));
  average = static_cast<int>(std::lround(FixedMultiply(average_width, source_->x_scale) / 64.0));
  const long thickness = scaled(underline_thickness);
  const long half = thickness / 2;  // in whole 64ths, as Qt takes it
  underline_position = static_cast<double>(-scaled(underline_at) - half) / 64.0;
  line_thickness = thickness > 64 ? thickness / 64.0 : 1.0;
}

PinnedFace::~PinnedFace() = default;

PinnedGlyph PinnedFace::Lookup(char32_t cp) {
  FT_Face face = source_->face;
  const TrueTypeFace* tables = source_->tables ? &*source_->tables : nullptr;
  auto glyph_of = [&](char32_t c) -> unsigned {
    return tables ? tables->GlyphOf(c) : FT_Get_Char_Index(face, c);
  };
  unsigned glyph = glyph_of(cp);
  // A tab or a no-break space the face lacks is a blank, as Qt has it.
  if (glyph == 0 && (cp == 0x09 || cp == 0xA0)) glyph = glyph_of(0x20);
  // A character the face lacks is its missing glyph (index 0), as drawn and as measured.
  FT_Fixed advance = 0;  // 16.16
  if (tables)
    advance = MultiplyDivide(tables->Advance(glyph), source_->x_scale, 64);
  else if (FT_Get_Advance(face, glyph, FT_LOAD_NO_HINTING, &advance) != 0)
    advance = 0;
  // Through 26.6, as Qt takes it.
  const double units = static_cast<double>(advance >> 10) / 64.0;
  if (glyph == 0 && fallbacks_ && Drawable(cp)) {
    if (PinnedFace* other = fallbacks_->Find(cp, family, bold, italic, pixels)) {
      const PinnedGlyph& g = other->ForCodePoint(cp);
      if (g.index != 0) return {g.index, g.advance, other};
    }
  }
  // Drawn by itself, unless its script is written from right to left: such
  // characters are ordered as a run.
  PinnedFace* run_face = glyph != 0 && RightToLeft(cp) ? this : nullptr;
  return {glyph, static_cast<int>(std::lround(units)), run_face};
}

bool PinnedFace::ShapeRun(const std::u32string& text, std::vector<PlacedGlyph>& out,
                          double* width) {
  if (!source_->shaper) {
    const std::string_view bytes = FaceFileBytes(path);
    hb_blob_t* blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    source_->shaper = hb_font_create(face);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  hb_font_t* font = source_->shaper;
  const double scale = static_cast<double>(pixels) / source_->units_per_em;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                      static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  // A mark keeps a cluster of its own, so that each glyph reads back as the
  // character it draws.
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
  const bool rtl = hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL;
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  double pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    PlacedGlyph g;
    g.glyph = info[i].codepoint;
    g.cluster = info[i].cluster;
    g.x = pen + pos[i].x_offset * scale;
    g.y = pos[i].y_offset * scale;
    g.advance = static_cast<int>(std::lround(hb_font_get_glyph_h_advance(font, g.glyph) * scale));
    out.push_back(g);
    pen += pos[i].x_advance * scale;
  }
  hb_buffer_destroy(buffer);
  if (width) *width = pen;
  return rtl;
}

const PinnedGlyph& PinnedFace::ForCodePoint(char32_t cp) {
  if (cp < 0x80) return bytes_[cp];
  auto it = others_.find(cp);
  if (it == others_.end()) it = others_.emplace(cp, Lookup(cp)).first;
  return it->second;
}

namespace {

// Gives the characters [first, last] of chars, which hold the text of one run,
// advances that add up to width, each in proportion to its own.
void FitAdvances(std::vector<ShapedChar>& chars, std::size_t first, std::size_t last, int width) {
  long total = 0;
  for (std::size_t i = first; i <= last; ++i) total += chars[i].advance;
  if (total <= 0 || total == width) return;
  long before = 0;
  int placed = 0;
  for (std::size_t i = first; i <= last; ++i) {
    before += chars[i].advance;
    const int end = static_cast<int>(std::lround(static_cast<double>(before) * width / total));
    chars[i].advance = end - placed;
    placed = end;
  }
}

}  // namespace

void PinnedFace::FitRuns(std::vector<ShapedChar>& chars, std::size_t from) {
  std::u32string text;
  std::vector<PlacedGlyph> placed;
  for (std::size_t i = from; i < chars.size();) {
    PinnedFace* face = chars[i].run_face;
    if (!face) {
      ++i;
      continue;
    }
    // The run: its face's characters and the blanks between them, as the
    // canvas joins them.
    std::size_t last = i;
    for (std::size_t j = i + 1; j < chars.size(); ++j) {
      if (chars[j].run_face == face)
        last = j;
      else if (chars[j].run_face || chars[j].code_point != U' ')
        break;
    }
    text.clear();
    for (std::size_t k = i; k <= last; ++k) text += chars[k].code_point;
    placed.clear();
    double width = 0;
    face->ShapeRun(text, placed, &width);
    FitAdvances(chars, i, last, static_cast<int>(std::lround(width)));
    i = last + 1;
  }
}

void PinnedFace::Shape(std::string_view s, TextEncoding encoding, std::vector<ShapedChar>& out) {
  const std::size_t from = out.size();
  bool runs = false;
  ForEachChar(*this, encoding, s, [&](const PinnedGlyph& g, char32_t cp) {
    out.push_back({g.index, g.advance, cp, g.run_face});
    runs = runs || g.run_face;
  });
  if (runs) FitRuns(out, from);
}

int PinnedFace::Width(std::string_view s, TextEncoding encoding) {
  int width = 0;
  bool runs = false;
  if (encoding == TextEncoding::Utf8) {
    // ASCII, as most of a UTF-8 text is, by the bytes' glyphs.
    std::size_t i = 0;
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) {
      const PinnedGlyph& g = bytes_[static_cast<unsigned char>(s[i])];
      width += g.advance;
      runs = runs || g.run_face;
    }
    if (i == s.size() && !runs) return width;
    width = 0;
    runs = false;
  }
  ForEachChar(*this, encoding, s, [&](const PinnedGlyph& g, char32_t) {
    width += g.advance;
    runs = runs || g.run_face;
  });
  if (!runs) return width;
  // A text with a run is measured as it is drawn.
  std::vector<ShapedChar> chars;
  Shape(s, encoding, chars);
  width = 0;
  for (const ShapedChar& c : chars) width += c.advance;
  return width;
}

// ---------------------------------------------------------------------------
// PinnedFonts

struct PinnedFonts::Impl {
  FallbackFaces fallbacks;  // before the faces that point to it, so that it outlives them
  std::map<std::pair<FaceName, int>, std::unique_ptr<PinnedFace>> faces;
  // The faces of the canvas fonts last asked for, so that switching between a
  // few styles finds each at once.
  struct Recent {
    Font font;
    PinnedFace* face = nullptr;
  };
  std::array<Recent, 8> recent;
  std::size_t next_recent = 0;  // the entry the next new font takes
};

PinnedFonts::PinnedFonts() : impl_(std::make_unique<Impl>()) {}
PinnedFonts::~PinnedFonts() = default;

PinnedFace& PinnedFonts::FaceOf(const Font& f) {
  for (const Impl::Recent& r : impl_->recent)
    if (r.face && r.font.style == f.style && r.font.size == f.size && r.font.name == f.name)
      return *r.face;
  auto key = std::make_pair(PinnedFaceName(f), PixelSize(f.size));
  auto it = impl_->faces.find(key);
  if (it == impl_->faces.end()) {
    const FaceName& name = key.first;
    auto face = std::make_unique<PinnedFace>(name.family, name.bold, name.italic, name.file,
                                             key.second, &impl_->fallbacks);
    it = impl_->faces.emplace(key, std::move(face)).first;
  }
  Impl::Recent& recent = impl_->recent[impl_->next_recent];
  impl_->next_recent = (impl_->next_recent + 1) % impl_->recent.size();
  recent.font = f;
  recent.face = it->second.get();
  return *recent.face;
}

}  // namespace qpl
