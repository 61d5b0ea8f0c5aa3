#include "engine/line_wrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pascal_style.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// The glyphs of an ASCII line, each width units wide.
std::vector<WrapGlyph> Glyphs(const std::string& line, int width = 10) {
  std::vector<WrapGlyph> out;
  for (std::size_t i = 0; i < line.size(); ++i)
    out.push_back({static_cast<int>(i) + 1, width, line[i] == '\t', line[i] == ' '});
  return out;
}

TEST(BreakLine, BreaksBeforeTheLimitAfterABlankInTheRightHalfAtTheIndentation) {
  // A limit of 100 units: ten glyphs of 10 a printed line; tab stops every 40.
  struct Case {
    const char* what;
    std::string line;
    std::vector<int> starts;
    int indent;
  } cases[] = {
      {"a line that fits", std::string(10, 'a'), {}, 0},
      {"one glyph more breaks before it", std::string(11, 'a'), {11}, 0},
      {"a long word breaks every ten", std::string(25, 'a'), {11, 21}, 0},
      {"after the last blank of the right half", "aaaaaa bbbbbbb", {8}, 0},
      {"a blank in the left half is passed over", "aa bbbbbbbbbbbb", {11}, 0},
      {"the continuation keeps the indentation", "  aaaa bbbbbbbb", {8}, 20},
      {"and fills up to the limit from there", "  " + std::string(30, 'a'), {11, 19, 27}, 20},
      {"a tab indentation is its stop", "\taaaaaaaaaa", {8}, 40},
      {"deeper than half the limit: the fixed indentation",
       std::string(6, ' ') + "aaaaaaa",
       {11},
       15},
      {"the word after a run of blanks moves whole", "a" + std::string(8, ' ') + "bbbbb", {10}, 0},
      {"tabs on a continuation go to stops from the left edge", "aaaaaaaaaa\ta\tb", {11}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WrapPlan plan = BreakLine(Glyphs(c.line), 100, 40, 15);
    EXPECT_EQ(plan.starts, c.starts);
    if (!c.starts.empty()) {
      EXPECT_EQ(plan.indent, c.indent);
    }
    // The same line as bytes, each as wide in the table.
    std::array<int, 256> widths{};
    widths.fill(10);
    const WrapPlan bytes = BreakBytes(c.line, widths, 100, 40, 15);
    EXPECT_EQ(bytes.starts, c.starts);
    if (!c.starts.empty()) {
      EXPECT_EQ(bytes.indent, c.indent);
    }
  }
}

TEST(NextStop, MovesToTheNextStopMoreThanOneUnitOnAsTheTextChannelDoes) {
  const std::pair<int, int> cases[] = {{0, 40}, {1, 40}, {38, 40}, {39, 80}, {40, 80}, {79, 120}};
  for (const auto& [pen, stop] : cases) EXPECT_EQ(NextStop(pen, 40), stop) << pen;
}

TEST(BreakLine, AGlyphWiderThanTheLimitStandsAloneOnItsLine) {
  std::vector<WrapGlyph> glyphs = Glyphs("ab", 10);
  glyphs.insert(glyphs.begin() + 1, WrapGlyph{2, 150, false, false});
  glyphs[2].position = 3;
  EXPECT_EQ(BreakLine(glyphs, 100, 40, 15).starts, (std::vector<int>{2, 3}));
  // A byte of its own as wide: the table gives each byte its width.
  std::array<int, 256> widths{};
  widths.fill(10);
  widths['W'] = 150;
  EXPECT_EQ(BreakBytes("aWb", widths, 100, 40, 15).starts, (std::vector<int>{2, 3}));
}

// The text calls of a trace: x, y and the text, page by page.
struct Drawn {
  int page, x, y;
  std::string text;
};
std::vector<Drawn> Texts(const std::string& trace) {
  std::vector<Drawn> out;
  std::istringstream in(trace);
  std::string l;
  int page = 0;
  const std::regex text(R"re(text (-?\d+),(-?\d+) "(.*)")re");
  std::smatch m;
  while (std::getline(in, l)) {
    if (l.rfind("page ", 0) == 0) page = std::stoi(l.substr(5));
    if (std::regex_match(l, m, text)) out.push_back({page, std::stoi(m[1]), std::stoi(m[2]), m[3]});
  }
  return out;
}

void CheckWrapped(const std::vector<Drawn>& texts, const std::vector<std::string>& lines,
                  const std::vector<std::string>& headers);

TEST(Wrapping, LongUnitLinesStayInsideTheFrameWithEveryCharacterAndThePagesCounted) {
  // Lines of 150, 588 and 4,096 characters of a unit, indented, with words; the
  // recording canvas draws a character 20 units wide (21 in bold).
  auto words = [](std::size_t n) {
    std::string s;
    const char* kWords[] = {"begin ", "x := y + 1; ", "{ note } ", "Value ", "end; "};
    for (int i = 0; s.size() < n; ++i) s += kWords[i % 5];
    s.resize(n);
    return s;
  };
  const std::vector<std::string> lines = {"unit Long;",           "implementation",
                                          "  " + words(148),      "    " + words(584),
                                          std::string(4096, 'q'), "end."};
  std::string unit;
  for (const std::string& l : lines) unit += l + "\n";
  for (pascal::Syntax syntax : {pascal::Syntax::kToday, pascal::Syntax::kClassic}) {
    SCOPED_TRACE(syntax == pascal::Syntax::kClassic ? "classic" : "today");
    TempDir dir;
    FormFixture f;
    f.form->Syntax = syntax;
    f.Print(dir.Write("Long.pas", unit));
    CheckWrapped(Texts(f.printer.trace()), lines, PageHeaders(f.printer));
  }
}

void CheckWrapped(const std::vector<Drawn>& texts, const std::vector<std::string>& lines,
                  const std::vector<std::string>& headers) {
  // Inside the frame: every character of the body ends by its right edge.
  std::string body;
  for (const Drawn& d : texts) {
    if (d.y <= 25 || d.y >= 3080) continue;  // header and footer
    if (d.x < 325) continue;                 // line numbers and marks
    EXPECT_LE(d.x + 21 * static_cast<int>(d.text.size()), 2400) << d.x << " " << d.text;
    body += d.text;
  }
  // Every character, in order.
  std::string all;
  for (const std::string& l : lines) all += l;
  EXPECT_EQ(body, all);

  // 2,065 units a printed line: 150 characters take two, 588 take six or seven
  // (breaks fall after blanks), 4,096 take 41 or so; the page count in the
  // headers is the number of pages printed.
  ASSERT_GE(headers.size(), 1u);
  const int pages = static_cast<int>(headers.size());
  for (int p = 1; p <= pages; ++p)
    EXPECT_EQ(headers[static_cast<std::size_t>(p) - 1].rfind(
                  "\"[UNIT PAGE " + std::to_string(p) + " OF " + std::to_string(pages) + "]", 0),
              0u)
        << headers[static_cast<std::size_t>(p) - 1];
  // Continuations carry the mark, not a number: six numbers, one per line.
  int numbers = 0, marks = 0;
  for (const Drawn& d : texts) {
    if (d.x >= 325 || d.y <= 25 || d.y >= 3080) continue;
    if (d.text == "\\xBB")
      ++marks;
    else
      ++numbers;
  }
  EXPECT_EQ(numbers, 6);
  const int printed = numbers + marks;
  EXPECT_EQ(pages, (printed + 56) / 57);
  EXPECT_GT(marks, 45);
  // After each mark: the 150 characters go on at their indentation of two
  // blanks, the 588 at four (measured at their widest, 21 units a blank), the
  // 4,096 q's at the left edge.
  std::vector<int> continued_at;
  for (std::size_t i = 0; i + 1 < texts.size(); ++i)
    if (texts[i].text == "\\xBB") continued_at.push_back(texts[i + 1].x);
  ASSERT_EQ(static_cast<int>(continued_at.size()), marks);
  EXPECT_EQ(continued_at.front(), 325 + 2 * 21);
  EXPECT_EQ(continued_at[1], 325 + 4 * 21);
  EXPECT_EQ(continued_at.back(), 325);
}

TEST(Wrapping, APageBreaksInsideALineAndTheLineGoesOnOnTheNextPage) {
  // 55 short lines, then one of 400 characters: five printed lines of 98 at
  // most (measured at the bold width, 21 units), two of them on the first page.
  std::string unit;
  for (int i = 1; i <= 55; ++i) unit += "x" + std::to_string(i) + ";\n";
  unit += std::string(400, 'z') + "\n";
  TempDir dir;
  FormFixture f;
  f.Print(dir.Write("Break.pas", unit));
  const std::vector<Drawn> texts = Texts(f.printer.trace());
  const std::vector<std::string> headers = PageHeaders(f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].rfind("\"[UNIT PAGE 2 OF 2]", 0), 0u);
  // Page 2 starts with a continuation: the mark, then z's at the top line.
  const auto first_on_2 = std::find_if(texts.begin(), texts.end(), [](const Drawn& d) {
    return d.page == 2 && d.y > 25 && d.y < 3080;
  });
  ASSERT_NE(first_on_2, texts.end());
  EXPECT_EQ(first_on_2->text, "\\xBB");
  EXPECT_EQ(first_on_2->y, 94);
  std::size_t zs = 0;
  for (const Drawn& d : texts)
    if (d.text.find_first_not_of('z') == std::string::npos) zs += d.text.size();
  EXPECT_EQ(zs, 400u);
}

TEST(Wrapping, AHeadingsBoxEnclosesAllItsPrintedLines) {
  std::string params;
  for (int i = 0; params.size() < 300; ++i) params += "A" + std::to_string(i) + ": Integer; ";
  const std::string unit =
      "unit H;\nimplementation\nprocedure Long(" + params + "Z: Integer);\nbegin\nend;\nend.\n";
  for (pascal::Syntax syntax : {pascal::Syntax::kToday, pascal::Syntax::kClassic}) {
    SCOPED_TRACE(syntax == pascal::Syntax::kClassic ? "classic" : "today");
    TempDir dir;
    FormFixture f;
    f.form->Syntax = syntax;
    f.Print(dir.Write("H.pas", unit));
    const std::vector<std::string> rects = f.printer.Grep("rect 320,");
    ASSERT_EQ(rects.size(), 1u) << f.printer.trace();
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(rects[0].c_str(), "rect %d,%d,%d,%d", &left, &top, &right, &bottom), 4);
    // The heading starts its line: printed at 198 (line 3) and continued below,
    // a mark on each continuation.
    const std::vector<std::string> lines = f.printer.lines();
    const int printed =
        1 + static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
          return l.ends_with(" \"\\xBB\"");
        }));
    ASSERT_GT(printed, 2);
    EXPECT_EQ(top, 198 - 5);
    EXPECT_EQ(bottom, 198 + 52 * printed);
    EXPECT_EQ(right, 2395);
  }
}

}  // namespace
}  // namespace qpl::test
