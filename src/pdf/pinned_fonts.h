#pragma once
// The faces the printers draw with, pinned to files so that metrics never depend
// on which other fonts are installed: "Times New Roman" is Liberation Serif,
// "Arial" Liberation Sans, "Courier" (and "Courier New") Liberation Mono, any
// other name Liberation Serif; bold and italic pick the file of that style.
//
// Sizes are points at 300 dpi: a font of p points has an em of round(p * 300 / 72)
// device units (10 pt: 42). Widths are integer advances, one per character: a
// byte decoded as Windows-1252, or, when the text is UTF-8, a whole UTF-8
// sequence. What is measured is what every printer draws.
//
// The faces are read from their files with FreeType, without Qt.
//
// A character the pinned face lacks is drawn from another installed face that
// has it, found through fontconfig: the face of the same kind (serif, sans,
// mono) and style that ranks first among those holding the character, at the
// same size, measured by its own advances. Only a character no installed
// TrueType face holds stays the pinned face's missing glyph, its box.
//
// Failures (a face's file is missing or cannot be loaded) are EInOutError.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "printing/canvas.h"

namespace qpl {

// The character a byte stands for in Windows-1252; the five unassigned bytes
// stand for themselves, as the Windows conversion has them.
inline char32_t Cp1252(unsigned char b) {
  constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b;
}
// Decodes one UTF-8 sequence at s[i] and moves i past it; a malformed one is its
// first byte alone, read as Windows-1252, so that nothing is lost or read past
// the end.
char32_t DecodeUtf8(std::string_view s, std::size_t& i);

class PinnedFace;

struct PinnedGlyph {
  std::uint32_t index = 0;  // the glyph id in the face's file; 0 is its missing glyph
  int advance = 0;          // device units
  // The face whose shaped runs draw the character: the face that holds it when
  // the face asked lacks it, the face asked itself for a character of a
  // right-to-left script; nullptr for a character drawn by itself in the face asked.
  PinnedFace* run_face = nullptr;
};

// One character of a text as a face reads it.
struct ShapedChar {
  std::uint32_t glyph = 0;
  int advance = 0;
  char32_t code_point = 0;
  PinnedFace* run_face = nullptr;  // as in PinnedGlyph
};

// Finds the face that draws a character a pinned face lacks.
class FallbackFaces;

// One face file at one size.
class PinnedFace {
 public:
  // file is a name in the pinned faces' folders, or an absolute path; fallbacks
  // answers for the characters the face lacks (none when nullptr).
  PinnedFace(const std::string& family, bool bold, bool italic, const std::string& file, int em,
             FallbackFaces* fallbacks = nullptr);
  ~PinnedFace();
  PinnedFace(const PinnedFace&) = delete;
  PinnedFace& operator=(const PinnedFace&) = delete;

  std::string family;  // "Liberation Serif"
  bool bold = false, italic = false;
  std::string path;             // the TrueType file
  std::string postscript_name;  // "LiberationSerif-Bold"; "LiberationSerif" for Regular
  bool is_fallback = false;     // found through fontconfig, not pinned
  int pixels = 0;               // the em in device units
  int ascent = 0;               // a text's top plus the ascent is its baseline
  int descent = 0;
  int average = 0;                                    // the average character width
  double underline_position = 0, line_thickness = 1;  // below the baseline
  // Whether the missing glyph (0) has an outline: when it has none, a printer
  // draws a box of its own for a character no face holds.
  bool missing_glyph_drawn = false;

  // The glyph of a Windows-1252 byte.
  const PinnedGlyph& Byte(unsigned char b) const { return bytes_[b]; }
  // The glyph of any character; looked up once.
  const PinnedGlyph& ForCodePoint(char32_t cp);

  // One glyph of a run shaped by ShapeRun: x and y from the run's origin on the
  // baseline, device units, y up.
  struct PlacedGlyph {
    std::uint32_t glyph = 0;
    double x = 0, y = 0;
    int advance = 0;            // the glyph's own advance, unshaped
    std::uint32_t cluster = 0;  // the index in text of the first character it draws
  };
  // Shapes text with HarfBuzz as one run of this face (joined, reordered, marks
  // placed), its direction and script guessed from it; the glyphs in the order
  // they are drawn, left to right. Returns whether the run is right to left.
  // width, when given, is set to the shaped run's whole advance.
  bool ShapeRun(const std::u32string& text, std::vector<PlacedGlyph>& out, double* width = nullptr);

  // Appends the characters of s, read in the encoding, to out. The characters
  // of a run (run_face), with the blanks between them, share the width the run
  // has shaped: joined letters are narrower than the same letters alone, and a
  // run is drawn in as much room as it is measured in.
  void Shape(std::string_view s, TextEncoding encoding, std::vector<ShapedChar>& out);
  // The sum of the advances of the characters of s, as Shape gives them.
  int Width(std::string_view s, TextEncoding encoding);

 private:
  PinnedGlyph Lookup(char32_t cp);
  // Reads a pinned face's metrics from its tables; false for a file they do
  // not serve, which FreeType then opens.
  bool OpenTables(int em);
  // The face-wide metrics from the design's values at the scales of the size.
  void SetMetrics(long y_scale, long ascender, long descender, long average_width,
                  long underline_at, long underline_thickness);
  void PinnedName(const std::string& file);
  // Fits the advances of each run among chars[from..] to its shaped width.
  void FitRuns(std::vector<ShapedChar>& chars, std::size_t from);

  struct Source;
  std::unique_ptr<Source> source_;
  FallbackFaces* fallbacks_ = nullptr;
  std::array<PinnedGlyph, 256> bytes_{};
  std::unordered_map<char32_t, PinnedGlyph> others_;
};

// The faces of the canvas fonts a printer uses, loaded once each.
class PinnedFonts {
 public:
  PinnedFonts();
  ~PinnedFonts();
  PinnedFonts(const PinnedFonts&) = delete;
  PinnedFonts& operator=(const PinnedFonts&) = delete;

  // The face of a canvas font; the reference stays valid as long as this.
  PinnedFace& FaceOf(const Font& f);
  // The face of the font of canvas c: while c's font serial stays what it was at
  // the last call, the face of that call, without looking at the font.
  PinnedFace& FaceOf(const Canvas& c) {
    if (face_serial_ != c.FontSerial() || !face_) {
      face_ = &FaceOf(c.GetFont());
      face_serial_ = c.FontSerial();
    }
    return *face_;
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t face_serial_ = 0;
  PinnedFace* face_ = nullptr;
};

}  // namespace qpl
