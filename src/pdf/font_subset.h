#pragma once
// Subsetting a TrueType font for embedding in a PDF file: a plain glyf font
// such as the pinned faces by our own subsetter (truetype_subset.h), which
// writes the bytes HarfBuzz's subsetter does for it, any other by HarfBuzz's.
//
// The glyph ids stay as they are: a glyph not asked for keeps its place but
// loses its outline, so a text that names glyphs by their ids in the whole
// font (the PDF writer's CIDs) names the same glyphs in the subset. Glyph 0
// (the missing glyph) and the parts of every composite glyph asked for are
// always kept. Only the tables a PDF viewer reads for a CIDFontType2 font stay
// (the outlines, their metrics, names); layout tables go, and so do the hinting
// programs: viewers draw embedded outlines unhinted (or hint them themselves),
// printers at a resolution where hinting does nothing, and the programs are
// half of a subset's bytes.
//
// Failures (the file cannot be read or is no font HarfBuzz can subset) are
// EInOutError naming the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qpl {

class FontSubsetter {
 public:
  // Reads the font file at path (the first face of a collection).
  explicit FontSubsetter(const std::string& path);
  ~FontSubsetter();
  FontSubsetter(const FontSubsetter&) = delete;
  FontSubsetter& operator=(const FontSubsetter&) = delete;

  // The number of glyphs of the whole font.
  unsigned GlyphCount() const;
  // Size in bytes of the whole font file.
  std::size_t FileSize() const;

  // The font file holding the glyphs used[g] is true for (ids past the font's
  // glyphs are ignored), every other glyph empty in its place.
  std::string Subset(const std::vector<bool>& used) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The subsetter of the font file at path, shared by the whole process (the
// file is read once). Thread-safe.
const FontSubsetter& SharedFontSubsetter(const std::string& path);

}  // namespace qpl
