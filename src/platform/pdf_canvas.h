#pragma once
// The canvas of the PDF file printer: the pinned faces' measurements, and PDF
// content operators for the drawing, collected into the content of the page
// being drawn. Device units of the 300 dpi page, origin at the top left corner,
// y down (one "cm" at the start of each page maps them onto PDF's points).
//
// Text continues without a new position where the last text ended, in the same
// string while the font stays the same (one Tj for a run of text); underlines
// are bars drawn after the text object, one per run of underlined text; a
// rectangle is filled white and outlined, covering what was drawn before it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/pdf_fonts.h"
#include "platform/pinned_fonts.h"

namespace qpl {

class PdfCanvas : public Canvas {
 public:
  int TextWidth(std::string_view s) override;
  int TextHeight(std::string_view s) override;
  int AverageCharWidth() override;

  // Forgets the fonts of the previous file.
  void StartFile() { fonts_.Clear(); }
  // Draws into page (cleared first) from now on; page_points_height is the
  // height of the paper in points.
  void StartPage(std::string& page, int page_points_height);
  // Closes what is open on the page; its content is then complete, and
  // nothing is drawn until the next StartPage.
  void EndPage();

  // The fonts the file's pages use.
  PdfFonts& Fonts() { return fonts_; }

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
  // Ends the string of the text object's last Tj.
  void CloseString();
  // Makes font the text object's font.
  void SelectFont(PdfFont& font);
  // Goes on in font, in a new string at the same text position.
  void SwitchFont(PdfFont& font);

  PinnedFonts faces_;
  PdfFonts fonts_;
  // The content of the page being drawn; nullptr between pages.
  std::string* content_ = nullptr;
  bool in_text_ = false;
  // The last Tj's string is still open: text that continues in its font goes on in it.
  bool string_open_ = false;
  PdfFont* text_font_ = nullptr;
  // Where the last Tj of the text object left the text position.
  bool pen_valid_ = false;
  int pen_ = 0, pen_baseline_ = 0;
  std::vector<ShapedChar> shaped_;
  std::vector<Rule> underlines_;
};

}  // namespace qpl
