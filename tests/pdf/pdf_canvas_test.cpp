#include "pdf/pdf_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qpl::test {
namespace {

// The canvas measures with the pinned faces, at 300 dpi, as the listings lay
// their pages out: what is measured is what the PDF draws.
TEST(PdfCanvas, MeasuresTheLiberationFacesAtThreeHundredDpi) {
  // Advances of the faces' design (units per em 2048) at an em of 42 units
  // (10 pt) or 33 (8 pt), rounded per character.
  struct Case {
    const char* font;
    int size;
    TFontStyles style;
    const char* text;
    int width;
  } cases[] = {
      {"Times New Roman", 10, 0, "0", 21},       // 1024
      {"Times New Roman", 10, 0, "W", 40},       // 1933
      {"Times New Roman", 10, 0, "iii", 36},     // 569 -> 12, three times
      {"Times New Roman", 10, fsBold, "W", 42},  // 2048
      {"Times New Roman", 8, 0, "0", 17},        // 16.5, rounded up
      {"Times New Roman", 10, fsUnderline, "W", 40},
      {"Arial", 10, 0, "a", 23},     // 1139
      {"Courier", 10, 0, "1:", 50},  // 1229 each
      {"Courier", 10, fsBold | fsItalic, "Wi", 50},
      {"Some Font Nobody Has", 10, 0, "W", 40},  // as Times New Roman
  };
  for (const Case& c : cases) {
    PdfCanvas canvas;
    canvas.SetFontName(c.font);
    canvas.SetFontSize(c.size);
    canvas.SetFontStyle(c.style);
    EXPECT_EQ(canvas.TextWidth(c.text), c.width) << c.font << " " << c.size << " " << c.text;
  }
}

TEST(PdfCanvas, TextHeightIsTheCellOfTheFont) {
  struct Case {
    const char* font;
    int size;
    int height;
  } cases[] = {
      {"Times New Roman", 10, 46},  // ascent 1825 + descent 443 at 42/2048
      {"Times New Roman", 8, 36},
      {"Arial", 10, 47},    // 1854 + 434
      {"Courier", 10, 48},  // 1705 + 615
  };
  for (const Case& c : cases) {
    PdfCanvas canvas;
    canvas.SetFontName(c.font);
    canvas.SetFontSize(c.size);
    EXPECT_EQ(canvas.TextHeight("0"), c.height) << c.font << " " << c.size;
    EXPECT_EQ(canvas.TextHeight("gÅ"), c.height) << "the same for every text";
  }
  PdfCanvas courier;
  courier.SetFontName("Courier");
  EXPECT_EQ(courier.AverageCharWidth(), 25);
}

TEST(PdfCanvas, ReadsBytesAsWindows1252OrWholeUtf8Sequences) {
  PdfCanvas canvas;
  auto width = [&](std::string_view s) { return canvas.TextWidth(s); };
  const int a_umlaut = width("\xE4");  // Windows-1252 "ä"
  const int a_tilde = width("\xC3"), currency = width("\xA4");
  EXPECT_EQ(width("\xC3\xA4"), a_tilde + currency);
  EXPECT_EQ(width("\x80"), width("\x80"));
  canvas.SetEncoding(TextEncoding::Utf8);
  EXPECT_EQ(width("\xC3\xA4"), a_umlaut) << "one character";
  EXPECT_EQ(width("\xE2\x82\xAC"), [&] {
    PdfCanvas c1252;
    return c1252.TextWidth("\x80");  // the euro sign in Windows-1252
  }());
  EXPECT_EQ(width("a\xC3"), width("a") + a_tilde) << "a cut sequence falls back to its byte";
}

TEST(PdfCanvas, StartsEachPageWhereThePlacementPutsIt) {
  struct Case {
    const char* what;
    PagePlacement placement;
    const char* start;
  } cases[] = {
      // Device units from the paper's top left corner, y down: a PDF file's page.
      {"the paper's corner", {}, "0.24 0 0 -0.24 0 842 cm\n"},
      // Moved to the corner 14 pt by 10 pt in and halved about it: y = 842 - 10 - 0.5 (842 - y').
      {"a printable area's corner, scaled",
       {14, 10, 0.5},
       "0.5 0 0 0.5 14 411 cm\n0.24 0 0 -0.24 0 842 cm\n"},
      {"moved only", {14.5, 10, 1}, "1 0 0 1 14.5 -10 cm\n0.24 0 0 -0.24 0 842 cm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfCanvas canvas;
    canvas.Place(c.placement);
    std::string page;
    canvas.StartPage(page, 842);
    canvas.TextOut(0, 0, "x");
    canvas.EndPage();
    EXPECT_EQ(page.substr(0, std::string(c.start).size()), c.start) << page;
    EXPECT_EQ(page.find(" cm\n", std::string(c.start).size()), std::string::npos)
        << "the drawing itself is as on the paper's corner";
  }
}

}  // namespace
}  // namespace qpl::test
