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
#include <utility>
#include <vector>

#include "platform/pinned_fonts.h"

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

  // A font of one-byte codes, for Windows-1252 text: the code is the text's
  // byte, which an encoding of the font's own maps to its glyph's CID, so a
  // character takes one byte of the page's content instead of two.
  bool one_byte = false;
  std::array<std::int32_t, 256> code_cid;  // by byte; -1 when the byte is not used

  PdfFont() { code_cid.fill(-1); }

  // Records the use of a byte in a one-byte font.
  void UseByte(unsigned char b, const PinnedGlyph& g) {
    if (code_cid[b] >= 0) return;
    code_cid[b] = static_cast<std::int32_t>(g.index);
    if (g.index >= advance.size()) {
      advance.resize(g.index + 1, -1);
      unicode.resize(g.index + 1, 0);
    }
    if (advance[g.index] < 0) advance[g.index] = g.advance;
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
  // The font of a face for text of two-byte CIDs, or of one-byte codes; made on
  // its first use.
  PdfFont& FontOf(const PinnedFace& face, bool one_byte = false);
  // Forgets the fonts of the previous file.
  void Clear();
  // Embeds every face whole instead of its subset, as files were written before
  // they were subset: the reference the subsets are checked and timed against.
  void EmbedWholeFaces(bool whole) { whole_faces_ = whole; }
  // Writes the face files and the fonts used; returns the entries of the
  // resources' /Font dictionary ("/F1 7 0 R/F2 9 0 R").
  std::string Write(PdfWriter& out);

 private:
  void WriteFaceFile(PdfWriter& out, PdfFaceFile& file, const std::vector<bool>& used);
  int WriteFont(PdfWriter& out, const PdfFont& font);

  std::vector<std::unique_ptr<PdfFont>> fonts_;
  std::map<std::string, std::unique_ptr<PdfFaceFile>> files_;
  std::map<std::pair<const PinnedFace*, bool>, PdfFont*> by_face_;
  const PinnedFace* last_face_ = nullptr;
  bool last_one_byte_ = false;
  PdfFont* last_font_ = nullptr;
  bool whole_faces_ = false;
};

}  // namespace qpl
