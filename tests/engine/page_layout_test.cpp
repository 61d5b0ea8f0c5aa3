/*
 * Runs the listing form against a printer that writes its drawing calls into a text trace, and
 * compares the trace with positions and texts worked out by hand. The first tests call single
 * steps: LoadFile fills LineBuffer and LineCount from State.FileName, CountPages turns LineCount
 * into PageCount, and PrintPageHeader draws from the fields of State. The PageEngine tests print
 * whole files, where these steps meet through State, which also carries the running page from one
 * document to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// A line end closes a line and does not open one: "\n" gives one empty line, an empty file none.
// In the mixed case a ends at \n, b at \r and c at \r\n, which counts as one end; the next \r\n
// closes an empty line, and d ends with the file. The last case drops the three bytes of a UTF-8
// byte order mark.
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
    // LineCount has to agree with the buffer, since CountPages works from that number and not from
    // the lines.
    EXPECT_EQ(f.form->State.LineCount, static_cast<int>(c.lines.size()));
  }
}

// In the Windows-1252 case \xE9 before an x is not valid UTF-8, so a byte counts as a character:
// \xE9 and 4094 x's fill 4095 places, \xC3 takes the 4096th, and \xA9 is cut off with yz.
TEST(LoadFile, KeepsTheFirst4096CharactersOfALine) {
  const std::string e_acute = "\xC3\xA9";
  std::string utf8_line;
  for (int i = 0; i < 5000; ++i) utf8_line += e_acute;
  std::string utf8_kept;
  for (int i = 0; i < 4096; ++i) utf8_kept += e_acute;
  struct Case {
    const char* what;
    std::string line, kept;
    bool utf8;
  } cases[] = {
      // Two bytes a character: 4096 characters are 8192 bytes.
      {"UTF-8, every character of two bytes", utf8_line, utf8_kept, true},
      // The 4096th character is cut by the 4096th byte: it stays whole.
      {"UTF-8, a character across the 4096th byte", std::string(4095, 'x') + e_acute + "yz",
       std::string(4095, 'x') + e_acute, true},
      // Windows-1252: a byte a character, even where bytes look like UTF-8.
      {"Windows-1252", "\xE9" + std::string(4094, 'x') + e_acute + "yz",
       "\xE9" + std::string(4094, 'x') + "\xC3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FormFixture f;
    f.form->State.FileName = dir.Write("t.txt", c.line + "\nend\n");
    f.form->LoadFile();
    ASSERT_EQ(f.form->LineBuffer.Count(), 2);
    EXPECT_EQ(f.form->LineBuffer[0], c.kept);
    EXPECT_EQ(f.form->LineBuffer[1], "end");
    EXPECT_EQ(f.form->State.Utf8Text, c.utf8);
  }
}

// Pages are the lines divided by 57, rounded up, but at least one: 115 lines are two full pages
// and one line more, so 3, and an empty file still has 1.
TEST(CountPages, FiftySevenLinesAPage) {
  struct Case {
    int lines, pages;
  } cases[] = {{0, 1}, {1, 1}, {57, 1}, {58, 2}, {114, 2}, {115, 3}};
  for (const Case& c : cases) {
    FormFixture f;
    f.form->State.LineCount = c.lines;
    f.form->CountPages();
    EXPECT_EQ(f.form->State.PageCount, c.pages) << c.lines;
  }
}

// x is 300 + (2100 - width) / 2 in integers, rounded towards zero: 2101 gives -1 / 2 = 0 and stays
// at 300, while 2103 gives -3 / 2 = -1 and moves to 299. A header wider than the frame sticks out
// on both sides.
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

// The header's fixed part takes 56 characters of 16 units: the display name has
// room for 75 of the 2100 units.
TEST(PrintPageHeader, ShortensAPathTooWideFromTheLeftKeepingTheFileName) {
  // With an ellipsis and a backslash before them and \lib\Tools.pas after them, the 59 a's come to
  // exactly 75 characters, so their folder stays. The 70 b's with an ellipsis, a slash and
  // /x/Main.pas would come to 83, so that folder goes.
  const std::string a59(59, 'a'), b70(70, 'b'), c120(120, 'c');
  struct Case {
    const char* what;
    std::string name;
    std::string shown;  // upper-cased, as in the header
  } cases[] = {
      {"a path that fits", "C:\\Src\\lib\\Tools.pas", "C:\\SRC\\LIB\\TOOLS.PAS"},
      {"75 characters fit", "C:\\Src\\" + a59 + "\\lib\\Tools.pas",
       "\x85\\" + std::string(59, 'A') + "\\LIB\\TOOLS.PAS"},
      {"as many folders as fit", "/home/user/" + b70 + "/x/Main.pas", "\x85/X/MAIN.PAS"},
      {"a file name too long alone stays whole", "/d/" + c120 + ".pas",
       "\x85/" + std::string(120, 'C') + ".PAS"},
      {"a UTF-8 path gets a UTF-8 ellipsis", "/home/\xC3\xBC/" + b70 + "/Main.pas",
       "\xE2\x80\xA6/MAIN.PAS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture f;
    f.printer.BeginDoc();
    f.form->State.UnitPage = 1;
    f.form->State.PageCount = 1;
    f.form->State.RunningPage = 1;
    f.form->State.DisplayName = c.name;
    f.form->State.FileDateText = "1/2/27 3:04:05";
    f.form->PrintPageHeader();
    const auto texts = f.printer.Grep("text ");
    ASSERT_FALSE(texts.empty());
    std::string expected;
    AppendQuoted(expected,
                 "[UNIT PAGE 1 OF 1] [" + c.shown + " - 1/2/27 3:04:05] [RUNNING PAGE #1]");
    EXPECT_EQ(texts[0].substr(texts[0].find('"')), expected);
    // stoi stops at the comma after x. The name of 120 c's makes a header of 56 + 126 = 182
    // characters, 2912 units, which starts at 300 - 406 = -106.
    const int x = std::stoi(texts[0].substr(5));
    // Only a file name too long on its own pushes the header past the frame.
    EXPECT_EQ(x >= HeaderLeft, c.name.find(c120) == std::string::npos) << x;
  }
}

TEST(PageEngine, PageCountsAndHeadersFollowTheLineCount) {
  struct Case {
    int lines;
    int pages_printed;
    std::string last_header_start;
  } cases[] = {
      {0, 1, "\"[UNIT PAGE 1 OF 1]"},   {57, 1, "\"[UNIT PAGE 1 OF 1]"},
      {58, 2, "\"[UNIT PAGE 2 OF 2]"},  {114, 2, "\"[UNIT PAGE 2 OF 2]"},
      {115, 3, "\"[UNIT PAGE 3 OF 3]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.Print(dir.Write("f.txt", NumberedLines(c.lines)));
    auto headers = PageHeaders(f.printer);
    ASSERT_EQ(static_cast<int>(headers.size()), c.pages_printed) << c.lines;
    EXPECT_EQ(headers.back().rfind(c.last_header_start, 0), 0u) << headers.back();
    // The document opens with its first page, so 115 lines give three pages but two newpage calls.
    EXPECT_EQ(f.printer.Grep("newpage").size(), static_cast<std::size_t>(c.pages_printed - 1));
    // RunningPage is left at the number the next page will get, so that a following document can
    // go on from it.
    EXPECT_EQ(f.form->State.RunningPage, c.pages_printed + 1);
    EXPECT_EQ(f.form->Label5.Caption, std::to_string(f.form->State.PageCount));
    EXPECT_EQ(f.form->Label6.Caption, std::to_string(c.lines));
    EXPECT_EQ(f.form->Label7.Caption, std::to_string(c.pages_printed));
  }
}

TEST(PageEngine, HeaderFooterAndFrameOfAPage) {
  TempDir dir;
  FormFixture f;
  std::string path = dir.Write("a/notes.txt", "hello\n");
  f.Print(path);
  auto lines = f.printer.lines();
  const std::string date = DateTimeToStr(kFixtureFileTime);
  // The header is upper-cased as a whole, path included. The full path is expected here, so the
  // temporary folder's path must be short enough not to be shortened.
  const std::string header =
      UpperCase("[unit page 1 of 1] [" + path + " - " + date + "] [running page #1]");
  const std::string footer = "[QPL 32bit Version 1.0] [" + DateTimeToStr(f.clock.now) + "]";
  auto quoted = [](const std::string& s) {
    std::string q;
    AppendQuoted(q, s);
    return q;
  };
  const int hx = 300 + (2100 - 16 * static_cast<int>(header.size())) / 2;
  const int fx = 2380 - 16 * static_cast<int>(footer.size());
  std::vector<std::string> expected = {
      "begindoc",
      "page 1",
      "font \"Times New Roman\" 8 italic",
      "text " + std::to_string(hx) + ",25 " + quoted(header),
      "text " + std::to_string(fx) + ",3080 " + quoted(footer),
      "font \"Times New Roman\" 10",
      "rect 300,75,2400,3075",
      "text 265,94 \"1\"",
      "text 325,94 \"hello\"",
      "enddoc",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(f.printer.commands, std::vector<bool>{true});
}

// PrintTextFile goes on from the RunningPage the last document left, so three files of one page
// get 1, 2 and 3. f.Print starts a new command, which sets it back to 1.
TEST(PageEngine, RunningPagesGoOnAcrossDocumentsAndRestartWithTheNextCommand) {
  TempDir dir;
  FormFixture f;
  TForm1& form = *f.form;
  form.State.RunningPage = 1;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    form.State.FileName = form.State.DisplayName = dir.Write(name, "x\n");
    form.PrintTextFile();
  }
  auto headers = PageHeaders(f.printer);
  ASSERT_EQ(headers.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(headers[i].rfind("\"[UNIT PAGE 1 OF 1]"), 0u);
    EXPECT_NE(headers[i].find("[RUNNING PAGE #" + std::to_string(i + 1) + "]"), std::string::npos);
  }
  EXPECT_EQ(f.printer.documents, 3);

  f.printer.ClearTrace();
  f.Print(dir / "a.txt");
  headers = PageHeaders(f.printer);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_NE(headers[0].find("[RUNNING PAGE #1]"), std::string::npos);
}

TEST(PageEngine, ChannelModeWritesTheNumberFieldInCourier) {
  TempDir dir;
  FormFixture f;
  f.form->CheckBox2.SetChecked(false);
  f.Print(dir.Write("n.txt", NumberedLines(7)));
  auto lines = f.printer.lines();
  // No frame in channel mode; two blank lines put the first body line at 2 x 42,
  // and each printed line is its text's height + 2 below the one before.
  EXPECT_TRUE(f.printer.Grep("rect").empty());
  auto it = std::find(lines.begin(), lines.end(), "channel 0,348 \"        7\"");
  ASSERT_NE(it, lines.end()) << f.printer.trace();
  EXPECT_EQ(*(it - 1), "font \"Courier\" 10");
  EXPECT_EQ(*(it + 1), "channel 180,348 \": \"");
  EXPECT_EQ(*(it + 2), "font \"Times New Roman\" 10");
  EXPECT_EQ(*(it + 3), "channel 220,348 \"L7\"");
  EXPECT_EQ(f.printer.Grep("channel 0,84 \"        1\"").size(), 1u);
}

TEST(PageEngine, AContinuationPastThePagesLastLineStartsTheNextPage) {
  // The text listing's continuation of a split line is a printed line of its
  // own: after 56 lines and the first part of line 57 the page is full.
  TempDir dir;
  FormFixture f;
  std::string content = NumberedLines(56) + std::string(120, 'y') + "\nnext\n";
  f.Print(dir.Write("c.txt", content));
  const int y57 = 94 + 56 * 52;
  EXPECT_EQ(f.printer.Grep("text 325," + std::to_string(y57) + " \"" + std::string(98, 'y')).size(),
            1u);
  EXPECT_EQ(f.printer.Grep("text 245," + std::to_string(y57) + " \"57\"").size(), 1u);
  auto lines = f.printer.lines();
  // The later searches start at the page break, because page 1 has rows at the same heights.
  auto np = std::find(lines.begin(), lines.end(), "newpage");
  ASSERT_NE(np, lines.end());
  // Page 2 starts with the continuation, numbered 57 too, then the next line.
  EXPECT_NE(std::find(np, lines.end(), "text 325,94 \"" + std::string(22, 'y') + "\""),
            lines.end());
  EXPECT_NE(std::find(np, lines.end(), "text 245,94 \"57\""), lines.end());
  EXPECT_NE(std::find(np, lines.end(), "text 325,146 \"next\""), lines.end());
  const auto headers = PageHeaders(f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].rfind("\"[UNIT PAGE 2 OF 2]"), 0u);
}

}  // namespace
}  // namespace qpl::test
