#pragma once
// A TrueType subsetter of our own for the faces the PDF writer pins: plain
// glyf-outline fonts whose tables it knows all of. It writes the bytes
// HarfBuzz's subsetter writes for them with the options font_subset.cpp gives
// it (the glyph ids kept, the hinting and the layout tables dropped, the names
// of legacy platforms kept, the missing glyph's outline kept), so that a
// document is the same bytes whichever of the two made its fonts; only it does
// not need HarfBuzz loaded, which is most of what a one-page job pays for.
//
// The font must be what TrueTypeSubsetSupported accepts; the subsetter checks
// nothing else and trusts the tables' offsets as far as the font's bytes go.

#include <string>
#include <string_view>
#include <vector>

namespace qpl {

// Whether font (a whole TrueType file) is one the subsetter below handles: a
// single glyf-outline face with the tables a PDF viewer reads, no variations
// or colour, its characters in one format 4 subtable of the Unicode and
// Windows platforms.
bool TrueTypeSubsetSupported(std::string_view font);

// The number of glyphs of a supported font.
unsigned TrueTypeGlyphCount(std::string_view font);

// The font holding the glyphs used[g] is true for, with glyph 0 and the parts
// of composite glyphs, each at its id; every other glyph up to the last one
// kept is empty. Ids past the font's glyphs are ignored.
std::string TrueTypeSubset(std::string_view font, const std::vector<bool>& used);

// What a PDF's layout reads of a supported font, read from its tables as
// FreeType reads them for the same face: the face-wide values in design units
// and the glyph of a character and its advance. A supported font whose
// missing glyph is a composite is not one of these (Readable says).
class TrueTypeFace {
 public:
  static bool Readable(std::string_view font);
  explicit TrueTypeFace(std::string_view font);

  int UnitsPerEm() const { return units_per_em_; }
  // hhea's ascender and descender, or when both are zero OS/2's typographic
  // values, else its Windows ones (the descender negative).
  int Ascender() const { return ascender_; }
  int Descender() const { return descender_; }
  // post's values, the position that of the line's top edge less half its
  // thickness, as FreeType gives them.
  int UnderlinePosition() const { return underline_position_; }
  int UnderlineThickness() const { return underline_thickness_; }
  int AverageWidth() const { return average_width_; }  // OS/2's xAvgCharWidth
  bool MissingGlyphHasOutline() const { return missing_glyph_outline_; }
  // The glyph of a character in the face's Unicode character map, 0 for none.
  unsigned GlyphOf(char32_t c) const;
  // A glyph's advance in design units (the last metric's past them).
  unsigned Advance(unsigned glyph) const;

 private:
  std::string_view cmap4_, hmtx_;
  unsigned glyphs_ = 0, metrics_ = 0;
  int units_per_em_ = 0, ascender_ = 0, descender_ = 0;
  int underline_position_ = 0, underline_thickness_ = 0, average_width_ = 0;
  bool missing_glyph_outline_ = false;
};

// FreeType's fixed-point arithmetic, rounding as it rounds: a * b / 65536, a *
// 65536 / b and a * b / c.
long FixedMultiply(long a, long b);
long FixedDivide(long a, long b);
long MultiplyDivide(long a, long b, long c);

}  // namespace qpl
