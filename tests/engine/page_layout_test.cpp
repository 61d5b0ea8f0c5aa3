#include <gtest/gtest.h>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

std::string Lines(int n, const std::string& text = "x") {
  std::string s;
  for (int i = 0; i < n; ++i) s += text + std::to_string(i + 1) + "\n";
  return s;
}

TEST(LoadFile, SplitsTheThreeLineEndsWithoutATrailingEmptyLine) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {"\n", {""}},
      {"\r\r", {"", ""}},
      {"a\r", {"a"}},
      {"\xEF\xBB\xBFunit A;\n", {"unit A;"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.form->State.FileName = dir.Write("t.txt", c.content);
    f.form->LoadFile();
    EXPECT_EQ(f.form->LineBuffer.Items(), c.lines) << testing::PrintToString(c.content);
    EXPECT_EQ(f.form->State.LineCount, static_cast<int>(c.lines.size()));
  }
}

TEST(CountPages, FiftySevenLinesAPage) {
  struct Case {
    int lines, pages;
  } cases[] = {{0, 0}, {1, 1}, {57, 1}, {58, 2}, {114, 2}, {115, 3}};
  for (const Case& c : cases) {
    FormFixture f;
    f.form->State.LineCount = c.lines;
    f.form->CountPages();
    EXPECT_EQ(f.form->State.PageCount, c.pages) << c.lines;
  }
}

TEST(PrintPageHeader, CentresTheHeaderInTheFrame) {
  struct Case {
    int width, x;
  } cases[] = {{2100, 300}, {2101, 300}, {2103, 299}, {1000, 850}, {4300, -800}};
  for (const Case& c : cases) {
    FormFixture f;
    f.printer.canvas().forced_width = c.width;
    f.printer.BeginDoc();
    f.form->PrintPageHeader();
    auto texts = f.printer.Grep("text ");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].substr(0, texts[0].find(' ', 5)), "text " + std::to_string(c.x) + ",25")
        << c.width;
  }
}

TEST(TextListing, PrintsPageFramesHeadersAndNumbers) {
  TempDir dir;
  FormFixture f;
  std::string path = dir.Write("notes.txt", Lines(58));
  f.Print(path);
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
  EXPECT_EQ(f.form->Gauge1.Progress(), 0);
  EXPECT_EQ(f.printer.Grep("rect ").size(), 2u);
  auto pages = f.printer.Grep("page ");
  EXPECT_EQ(pages.size(), 2u);
  auto t = f.printer.trace();
  EXPECT_NE(t.find("[UNIT PAGE 1 OF 2] [" + UpperCase(path)), std::string::npos);
  EXPECT_NE(t.find("[RUNNING PAGE #2]"), std::string::npos);
  // The 58th line is the first of page 2, at the first line's position.
  EXPECT_NE(t.find("text 325,94 \"x58\""), std::string::npos);
  EXPECT_NE(t.find("text 245,94 \"58\""), std::string::npos);
}

}  // namespace
}  // namespace qpl::test
