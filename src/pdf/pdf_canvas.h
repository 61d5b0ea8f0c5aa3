#pragma once
// The canvas of the PDF file printer: the pinned faces' measurements, and PDF
// content operators for the drawing, collected into the content of the page
// being drawn. Device units of the 300 dpi page, origin at the top left corner,
// y down (one "cm" at the start of each page maps them onto PDF's points).
//
// Text continues without a new position where the last text ended, in the same
// string while the font stays the same (one Tj for a run of text); a new
// position after the text object's first is a move relative to it; underlines
// are bars drawn after the text object, one per run of underlined text; a
// rectangle is filled white and outlined, covering what was drawn before it.
//
// Characters the canvas font's face lacks are drawn from the face that has them
// (pinned_fonts.h). Those that follow one another in one such face, blanks
// between them included, are collected and shaped together with HarfBuzz, so that
// scripts whose letters join or reorder are drawn as they are written; the run
// starts where its first character was placed and is marked with the text it
// stands for (ActualText), so that it reads back in the order it was written.
// A character that no face holds is a box, never a blank.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/paper.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pinned_fonts.h"
#include "printing/canvas.h"

namespace qpl {

class PdfCanvas : public Canvas {
 public:
  int TextWidth(std::string_view s) override;
  int TextHeight(std::string_view s) override;
  int AverageCharWidth() override;

  // Forgets the fonts of the previous file.
  void StartFile() {
    fonts_.Clear();
    assigned_.fill({});
    byte_fonts_.fill({});
  }
  // Where the pages from the next StartPage on lie on the paper.
  void Place(const PagePlacement& placement) { placement_ = placement; }

  // Draws into page (cleared first) from now on; page_points_height is the
  // height of the paper in points.
  void StartPage(std::string& page, int page_points_height);
  // Closes what is open on the page; its content is then complete, and
  // nothing is drawn until the next StartPage.
  void EndPage();

  // The fonts the file's pages use.
  PdfFonts& Fonts() { return fonts_; }
  // The font of a canvas font for text of these codes, as drawing makes it.
  PdfFont& FontFor(const Font& font, PdfFonts::Codes codes) {
    return fonts_.FontOf(faces_.FaceOf(font), codes);
  }
  // The same, nullptr when no drawing has made it yet.
  PdfFont* FindFont(const Font& font, PdfFonts::Codes codes) {
    return fonts_.Find(faces_.FaceOf(font), codes);
  }

  // Where the page's content names a font (its number), for pages drawn ahead
  // whose fonts are numbered again when they are put in a file.
  struct FontRef {
    std::size_t at = 0, length = 0;  // the digits of the number
    int number = 0;
  };
  // While set, each font named in the page's content is noted in refs, and the
  // canvas font each font was made for in makers (by number, from 1).
  void NoteFonts(std::vector<FontRef>* refs, std::vector<Font>* makers) {
    refs_ = refs;
    makers_ = makers;
  }
  // While set (with makers), the numbers of the fonts of assigned codes among
  // makers are noted in assigned too: the others are fonts of byte codes.
  void NoteAssignedFonts(std::vector<int>* assigned) { assigned_makers_ = assigned; }

 protected:
  void DoTextOut(int x, int y, std::string_view s) override;
  void DoRectangle(int left, int top, int right, int bottom) override;
  void DoLine(int x1, int y1, int x2, int y2, LineStyle style) override;

 private:
  struct Rule {
    int left, right;
    double top, height;
  };

  void EndText();
  // Puts the text position at x on the baseline: the text object's first
  // position as a matrix (Tm), the next ones relative to the last (Td).
  void MoveTextTo(int x, int baseline);
  // Starts the text object if need be and makes the text go on at x, baseline in font.
  void PlaceText(PdfFont& font, int x, int baseline);
  // Draws the characters of UTF-8 text s from pen on, as the face shapes them;
  // font is the face's font of assigned codes, found at the first character
  // that needs it. Returns where the text ends.
  int DrawShaped(PinnedFace& face, std::string_view s, PdfFont*& font, int pen, int baseline);
  // The face's font of byte codes.
  PdfFont& ByteFontOf(const PinnedFace& face) {
    for (const RecentFont& a : byte_fonts_)
      if (a.face == &face) return *a.font;
    PdfFont& font = fonts_.FontOf(face, PdfFonts::Codes::kBytes);
    byte_fonts_[byte_fonts_next_] = {&face, &font};
    byte_fonts_next_ = (byte_fonts_next_ + 1) % byte_fonts_.size();
    return font;
  }
  // The face's font of assigned codes if this file's text has used it lately;
  // nullptr otherwise.
  PdfFont* AssignedFontOf(const PinnedFace& face) const {
    for (const RecentFont& a : assigned_)
      if (a.face == &face) return a.font;
    return nullptr;
  }
  // Adds a character of a fallback face, placed at pen, to the run.
  void AddToRun(const ShapedChar& c, int pen, int baseline);
  // Draws the run collected, if any.
  void FlushRun();
  // Ends the string of the text object's last Tj.
  void CloseString();
  // Makes font the text object's font.
  void SelectFont(PdfFont& font);
  // Goes on in font, in a new string at the same text position.
  void SwitchFont(PdfFont& font);

  PinnedFonts faces_;
  PdfFonts fonts_;
  std::vector<FontRef>* refs_ = nullptr;
  std::vector<Font>* makers_ = nullptr;
  std::vector<int>* assigned_makers_ = nullptr;
  PagePlacement placement_;
  // The content of the page being drawn; nullptr between pages.
  std::string* content_ = nullptr;
  bool in_text_ = false;
  // The last Tj's string is still open: text that continues in its font goes on in it.
  bool string_open_ = false;
  PdfFont* text_font_ = nullptr;
  // Where the last Tj of the text object left the text position.
  bool pen_valid_ = false;
  int pen_ = 0, pen_baseline_ = 0;
  // The start of the text object's last line: what Td moves from.
  bool line_valid_ = false;
  int line_x_ = 0, line_baseline_ = 0;
  // The fonts of assigned codes of the faces drawn last, so that a style switch
  // finds its font at once.
  struct RecentFont {
    const PinnedFace* face = nullptr;
    PdfFont* font = nullptr;
  };
  std::array<RecentFont, 4> assigned_{};
  std::size_t assigned_next_ = 0;  // the entry the next new face takes
  // The same for the fonts of byte codes.
  std::array<RecentFont, 4> byte_fonts_{};
  std::size_t byte_fonts_next_ = 0;
  std::vector<ShapedChar> shaped_;
  struct Run {
    PinnedFace* face = nullptr;  // nullptr: no run
    int x = 0, baseline = 0;
    int end = 0;  // where its last character ends
    std::u32string text;
    int held = 0, held_width = 0;  // blanks after it, taken in if the run goes on
  } run_;
  std::vector<PinnedFace::PlacedGlyph> placed_;
  std::vector<Rule> underlines_;
  // Outlined boxes in place of the characters no face holds, when the face's
  // missing glyph shows nothing.
  std::vector<Rule> boxes_;
};

}  // namespace qpl
