#include "pdf/pdf_canvas.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Where a page's strings are drawn, read back from its text operators: Tm sets
// the line's start, Td moves it (in text space, whose y runs up: the matrix
// flips it), BT starts without a position. Also counts the Tm.
struct DrawnText {
  std::vector<std::pair<std::string, std::pair<int, int>>> strings;
  int matrices = 0;
};

DrawnText ReadText(const std::string& content) {
  DrawnText drawn;
  static const std::regex op(R"(BT|1 0 0 -1 (-?\d+) (-?\d+) Tm|(-?\d+) (-?\d+) Td|\(([^)]*)\)Tj)");
  bool placed = false;
  int line_x = 0, line_y = 0;
  for (std::sregex_iterator it(content.begin(), content.end(), op), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m.str(0) == "BT") {
      placed = false;
    } else if (m[1].matched) {
      line_x = std::stoi(m.str(1));
      line_y = std::stoi(m.str(2));
      placed = true;
      ++drawn.matrices;
    } else if (m[3].matched) {
      EXPECT_TRUE(placed) << "a Td before the text object's Tm";
      line_x += std::stoi(m.str(3));
      line_y -= std::stoi(m.str(4));
    } else {
      drawn.strings.push_back({m.str(5), {line_x, line_y}});
    }
  }
  return drawn;
}

// After the first position of a text object, the next ones are moves relative
// to the last line's start, which land exactly where a matrix would have put
// the text; a rectangle ends the text object, and the next one starts with a
// matrix again.
TEST(PdfCanvas, MovesTheTextPositionRelativeToTheLastLineStart) {
  PdfCanvas canvas;
  canvas.SetFontName("Courier");
  std::string page;
  canvas.StartPage(page, 842);
  const std::pair<int, int> at[] = {{100, 200}, {100, 250}, {400, 250}, {30, 90}, {30, 2000}};
  const char* text[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 3; ++i) canvas.TextOut(at[i].first, at[i].second, text[i]);
  canvas.Rectangle(0, 0, 10, 10);
  for (int i = 3; i < 5; ++i) canvas.TextOut(at[i].first, at[i].second, text[i]);
  canvas.EndPage();

  const DrawnText drawn = ReadText(page);
  ASSERT_EQ(drawn.strings.size(), 5u) << page;
  EXPECT_EQ(drawn.matrices, 2) << page;
  // The baseline lies the face's ascent below the top given.
  const int ascent = drawn.strings[0].second.second - at[0].second;
  EXPECT_GT(ascent, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(drawn.strings[i].first, text[i]);
    EXPECT_EQ(drawn.strings[i].second, std::make_pair(at[i].first, at[i].second + ascent))
        << text[i] << " in " << page;
  }
}

// Windows-1252 text is its bytes in the string, escaped where PDF needs it,
// whether its bytes are new to the font or drawn before; a piece drawn where the
// last ended goes on in the same string.
TEST(PdfCanvas, DrawsWindows1252BytesTheSameWhenTheFontHasDrawnThemBefore) {
  PdfCanvas canvas;
  const std::vector<std::string> pieces = {"a(b", ")\\c", "\xE9t\xE9 ", "\r\n"};
  auto draw = [&] {
    std::string page;
    canvas.StartPage(page, 842);
    int x = 300;
    for (const std::string& piece : pieces) {
      canvas.TextOut(x, 100, piece);
      x += canvas.TextWidth(piece);
    }
    canvas.EndPage();
    return page;
  };
  const std::string first = draw();
  const std::string again = draw();
  EXPECT_EQ(again, first);
  EXPECT_NE(first.find("(a\\(b\\)\\\\c\xE9t\xE9 \\r\\n)Tj"), std::string::npos) << first;
}

// The codes of a file's characters outlive a page, and a new file gives them
// again from the start: the second file's page is the same as the first's.
TEST(PdfCanvas, GivesUtf8CharactersTheSameCodesInEveryFile) {
  PdfCanvas canvas;
  canvas.SetEncoding(TextEncoding::Utf8);
  auto draw = [&](const std::vector<std::string>& texts) {
    std::string page;
    canvas.StartPage(page, 842);
    int y = 0;
    for (const std::string& t : texts) canvas.TextOut(0, y += 50, t);
    canvas.EndPage();
    return page;
  };
  const std::vector<std::string> first = {"abc",
                                          "\xC3\xA4"
                                          "b",
                                          "ca"};
  const std::string once = draw(first);
  EXPECT_EQ(draw(first), once) << "the same codes on the next page";
  canvas.StartFile();
  const DrawnText second = ReadText(draw({"ba"}));
  ASSERT_EQ(second.strings.size(), 1u);
  EXPECT_EQ(second.strings[0].first, std::string("\x00\x01", 2)) << "b first in this file";
  canvas.StartFile();
  EXPECT_EQ(draw(first), once) << "a new file gives the codes again";
  const DrawnText drawn = ReadText(once);
  ASSERT_EQ(drawn.strings.size(), 3u) << once;
  // Codes in the order the characters come: a b c, then the a-umlaut.
  EXPECT_EQ(drawn.strings[0].first, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(drawn.strings[1].first, std::string("\x03\x01", 2));
  EXPECT_EQ(drawn.strings[2].first, std::string("\x02\x00", 2));
}

// UTF-8 text drawn in one call or in pieces, each where the one before ended,
// gives the same page: ASCII that goes on in the open string, characters met
// for the first time, escaped bytes, characters the face lacks and shaped runs
// of other scripts, split where a character the face draws alone starts.
TEST(PdfCanvas, DrawsUtf8TextTheSameInOneCallOrInPieces) {
  // "marhaba bil-alam": two words of a right-to-left run, a blank between them.
  const std::string arabic =
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "
      "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85";
  const std::vector<std::string> lines = {
      "begin| x| := (a|) + b|\\c;",
      "b\xC3\xA4r| \xC3\xA4|h|m",
      "{ \xE4\xB8\xAD\xE6\x96\x87 |x }|y",
      "s := '" + arabic + " |';",
      "a\xF4\x8F\xBF\xBD|b| \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D |c",
      "end|.",
  };
  auto draw = [](const std::vector<std::string>& texts, bool pieces) {
    PdfCanvas canvas;
    canvas.SetEncoding(TextEncoding::Utf8);
    std::string page;
    canvas.StartPage(page, 842);
    for (int round = 0; round < 2; ++round) {
      int y = 100 + 600 * round;
      for (const std::string& text : texts) {
        canvas.SetFontStyle(y % 3 == 0 ? fsBold : 0);
        std::string joined;
        std::vector<std::string> parts;
        for (std::size_t from = 0;;) {
          const std::size_t bar = text.find('|', from);
          parts.push_back(text.substr(from, bar - from));
          joined += parts.back();
          if (bar == std::string::npos) break;
          from = bar + 1;
        }
        if (pieces) {
          int x = 300;
          for (const std::string& part : parts) {
            canvas.TextOut(x, y, part);
            x += canvas.TextWidth(part);
          }
        } else {
          canvas.TextOut(300, y, joined);
        }
        y += 50;
      }
    }
    canvas.EndPage();
    return page;
  };
  const std::string whole = draw(lines, false);
  EXPECT_EQ(draw(lines, true), whole);
  EXPECT_NE(whole.find("/ActualText"), std::string::npos) << "a shaped run: " << whole;
}

}  // namespace
}  // namespace qpl::test
