#pragma once
// The fonts of a PDF file: each pinned face at each size a font resource of its
// own (/F1, /F2, ...), a TrueType (CID) font whose widths are the canvas's integer
// advances at that size, so that a string needs no per-glyph positions and lands
// exactly where the canvas measured it. The face files are embedded once per
// file, whatever the number of sizes, as subsets that hold only the glyphs the
// file uses, each glyph at its id in the whole face (font_subset.h), so the CIDs
// stay the glyph ids; the ToUnicode maps give the characters the glyphs stand
// for, so text extracts as it was drawn. Windows-1252 text has fonts of its own
// whose codes are its bytes, one per character (an embedded CMap maps each to
// its glyph's CID); UTF-8 text is written in two-byte CIDs.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/pinned_fonts.h"

namespace qpl {

class PdfWriter;

// One TrueType file of the document: embedded once, described once.
struct PdfFaceFile {
  std::string path, name;
  std::string base_font;  // the subset's name: a tag of six capitals, "+", name
  bool serif = false, fixed = false, italic = false;
  unsigned glyphs = 0;  // from its maxp table
  int descriptor = 0;   // its object
};

// One face at one size.
struct PdfFont {
  PdfFaceFile* file = nullptr;
  int pixels = 0;
  int number = 0;                 // the resource name /F<number>
  std::vector<int> advance;       // by CID; -1 when the CID is not used
  std::vector<char32_t> unicode;  // by CID: the character it shows
  // The CID of a glyph is its glyph id. Characters the face lacks all show its
  // missing glyph (0), but each gets a CID of its own past the face's glyphs,
  // mapped to glyph 0, so that it still reads back as itself.
  unsigned glyphs = 0;  // the face's number of glyphs
  std::map<char32_t, std::uint32_t> missing;

  // A font of one-byte codes, so that a character takes one byte of the page's
  // content instead of two: an encoding of the font's own maps each code to its
  // glyph's CID. For Windows-1252 text the codes are the text's bytes; for UTF-8
  // text they are given to the characters in the order they come, 256 at most.
  bool one_byte = false;
  bool assigned = false;                               // codes given in order, not bytes
  std::array<std::int32_t, 256> code_cid;              // -1 when the code is not used
  std::array<char32_t, 256> code_unicode{};            // the character a code reads back as
  std::unordered_map<char32_t, std::uint8_t> code_of;  // assigned codes by character
  // The assigned codes of the ASCII characters the face draws (not its missing
  // glyph), looked up once (-1: not yet).
  std::array<std::int16_t, 128> ascii_code;

  PdfFont() {
    code_cid.fill(-1);
    ascii_code.fill(-1);
  }

  // Records the use of a byte in a font of byte codes.
  void UseByte(unsigned char b, const PinnedGlyph& g) {
    if (code_cid[b] >= 0) return;
    code_cid[b] = static_cast<std::int32_t>(g.index);
    code_unicode[b] = Cp1252(b);
    RecordAdvance(g.index, g.advance);
  }

  // The code of a character in a font of assigned codes; -1 when all 256 are
  // taken by other characters.
  int CodeOf(const ShapedChar& c) {
    auto it = code_of.find(c.code_point);
    if (it != code_of.end()) return it->second;
    if (code_of.size() >= 256) return -1;
    const auto code = static_cast<std::uint8_t>(code_of.size());
    code_of.emplace(c.code_point, code);
    code_cid[code] = static_cast<std::int32_t>(c.glyph);
    code_unicode[code] = c.code_point;
    RecordAdvance(c.glyph, c.advance);
    return code;
  }

  void RecordAdvance(std::uint32_t glyph, int width) {
    if (glyph >= advance.size()) {
      advance.resize(glyph + 1, -1);
      unicode.resize(glyph + 1, 0);
    }
    if (advance[glyph] < 0) advance[glyph] = width;
  }

  // Records the character's use; returns its CID.
  std::uint32_t Use(const ShapedChar& c) {
    // Most characters are glyphs already used for the same character.
    const std::uint32_t glyph = c.glyph;
    if (glyph != 0 && glyph < advance.size() && advance[glyph] >= 0 &&
        unicode[glyph] <= c.code_point)
      return glyph;
    return Record(c);
  }

 private:
  std::uint32_t Record(const ShapedChar& c);
};

class PdfFonts {
 public:
  // How a font's text is coded.
  enum class Codes { kCids, kBytes, kAssigned };
  // The font of a face for text of two-byte CIDs, of its bytes, or of codes given
  // in order; made on its first use.
  PdfFont& FontOf(const PinnedFace& face, Codes codes = Codes::kCids);
  // The same, nullptr when it has not been made.
  PdfFont* Find(const PinnedFace& face, Codes codes) const {
    const auto it = by_face_.find({&face, codes});
    return it == by_face_.end() ? nullptr : it->second;
  }
  // Forgets the fonts of the previous file.
  void Clear();
  // Embeds every face whole instead of its subset, as files were written before
  // they were subset: the reference the subsets are checked and timed against.
  void EmbedWholeFaces(bool whole) { whole_faces_ = whole; }
  // Writes the face files and the fonts used; returns the entries of the
  // resources' /Font dictionary ("/F1 7 0 R/F2 9 0 R").
  std::string Write(PdfWriter& out);
  // The fonts made so far, by number (from 1).
  const std::vector<std::unique_ptr<PdfFont>>& All() const { return fonts_; }

 private:
  void WriteFaceFile(PdfWriter& out, PdfFaceFile& file, const std::vector<bool>& used);
  int WriteFont(PdfWriter& out, const PdfFont& font);

  std::vector<std::unique_ptr<PdfFont>> fonts_;
  std::map<std::string, std::unique_ptr<PdfFaceFile>> files_;
  std::map<std::pair<const PinnedFace*, Codes>, PdfFont*> by_face_;
  const PinnedFace* last_face_ = nullptr;
  Codes last_codes_ = Codes::kCids;
  PdfFont* last_font_ = nullptr;
  bool whole_faces_ = false;
};

}  // namespace qpl
