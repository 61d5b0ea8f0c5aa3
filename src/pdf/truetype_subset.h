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

}  // namespace qpl
