#include <gtest/gtest.h>

#include <algorithm>

#include "platform/errors.h"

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

namespace qpl::test {
namespace {

std::string NumberedLines(int n, std::size_t width = 0) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string line = "L" + std::to_string(i + 1);
    if (line.size() < width) line += std::string(width - line.size(), 'x');
    s += line + "\n";
  }
  return s;
}

// The headers of a trace, in order.
std::vector<std::string> Headers(const RecordingPrinter& p) {
  std::vector<std::string> out;
  for (const auto& l : p.Grep("text "))
    if (l.find("[UNIT PAGE") != std::string::npos) out.push_back(l.substr(l.find('"')));
  return out;
}

TEST(PageEngine, PageCountsAndHeadersFollowTheLineCount) {
  struct Case {
    int lines;
    int pages_printed;
    std::string last_header_start;
  } cases[] = {
      {0, 1, "\"[UNIT PAGE 1 OF 0]"},   {57, 1, "\"[UNIT PAGE 1 OF 1]"},
      {58, 2, "\"[UNIT PAGE 2 OF 2]"},  {114, 2, "\"[UNIT PAGE 2 OF 2]"},
      {115, 3, "\"[UNIT PAGE 3 OF 3]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.Print(dir.Write("f.txt", NumberedLines(c.lines)));
    auto headers = Headers(f.printer);
    ASSERT_EQ(static_cast<int>(headers.size()), c.pages_printed) << c.lines;
    EXPECT_EQ(headers.back().rfind(c.last_header_start, 0), 0u) << headers.back();
    EXPECT_EQ(f.printer.Grep("newpage").size(), static_cast<std::size_t>(c.pages_printed - 1));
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

TEST(PageEngine, RunningPagesGoOnAcrossDocumentsAndRestartWithTheNextCommand) {
  TempDir dir;
  FormFixture f;
  TForm1& form = *f.form;
  form.State.RunningPage = 1;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    form.State.FileName = form.State.DisplayName = dir.Write(name, "x\n");
    form.PrintTextFile();
  }
  auto headers = Headers(f.printer);
  ASSERT_EQ(headers.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(headers[i].rfind("\"[UNIT PAGE 1 OF 1]"), 0u);
    EXPECT_NE(headers[i].find("[RUNNING PAGE #" + std::to_string(i + 1) + "]"), std::string::npos);
  }
  EXPECT_EQ(f.printer.documents, 3);

  f.printer.ClearTrace();
  f.Print(dir / "a.txt");
  headers = Headers(f.printer);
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

TEST(PageEngine, LinesAreCountedInTheBufferNotOnPaper) {
  // The text listing uses the last line of a page for a continuation: still on that
  // page, 52 units below its line.
  TempDir dir;
  FormFixture f;
  std::string content = NumberedLines(56) + std::string(120, 'y') + "\nnext\n";
  f.Print(dir.Write("c.txt", content));
  const int y57 = 94 + 56 * 52;
  EXPECT_EQ(f.printer.Grep("text 325," + std::to_string(y57) + " \"" + std::string(98, 'y')).size(),
            1u);
  EXPECT_EQ(
      f.printer.Grep("text 325," + std::to_string(y57 + 52) + " \"" + std::string(22, 'y') + "\"")
          .size(),
      1u);
  // Both carry the number 57; the next line starts page 2.
  EXPECT_EQ(f.printer.Grep("text 245," + std::to_string(y57) + " \"57\"").size(), 1u);
  EXPECT_EQ(f.printer.Grep("text 245," + std::to_string(y57 + 52) + " \"57\"").size(), 1u);
  auto lines = f.printer.lines();
  auto np = std::find(lines.begin(), lines.end(), "newpage");
  ASSERT_NE(np, lines.end());
  EXPECT_NE(std::find(np, lines.end(), "text 325,94 \"next\""), lines.end());
}

TEST(TextListing, SplitsLongLinesOnce) {
  struct Case {
    std::size_t length;
    std::string first, continuation;  // continuation empty: none
  } cases[] = {
      {98, std::string(98, 'a'), ""},
      {99, std::string(98, 'a'), "a"},
      {300, std::string(98, 'a'), std::string(202, 'a')},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.form->CheckBox3.SetChecked(false);
    f.Print(dir.Write("l.txt", std::string(c.length, 'a') + "\nb\n"));
    std::vector<std::string> texts;
    for (auto& l : f.printer.Grep("text 325,")) texts.push_back(l);
    std::vector<std::string> expected = {"text 325,94 \"" + c.first + "\""};
    int y = 94;
    if (!c.continuation.empty()) {
      y += 52;
      expected.push_back("text 325," + std::to_string(y) + " \"" + c.continuation + "\"");
    }
    expected.push_back("text 325," + std::to_string(y + 52) + " \"b\"");
    EXPECT_EQ(texts, expected) << c.length;
    EXPECT_EQ(f.form->LineBuffer[0], c.first);
  }
}

TEST(TextListing, FiftySevenLongLinesTakeTwoPagesHeadedOfOne) {
  TempDir dir;
  FormFixture f;
  f.Print(dir.Write("long.txt", NumberedLines(57, 120)));
  auto headers = Headers(f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].rfind("\"[UNIT PAGE 1 OF 1]"), 0u);
  EXPECT_EQ(headers[1].rfind("\"[UNIT PAGE 2 OF 1]"), 0u);
  // Page 1 holds lines 1 to 29 (58 printed lines), page 2 starts with line 30.
  auto lines = f.printer.lines();
  auto np = std::find(lines.begin(), lines.end(), "newpage");
  ASSERT_NE(np, lines.end());
  auto l30 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("text 325,94 \"L30", 0) == 0;
  });
  EXPECT_GT(l30, np);
  EXPECT_NE(std::find(lines.begin(), np, "text 245," + std::to_string(94 + 57 * 52) + " \"29\""),
            np);
}

TEST(TextListing, ChannelModeIndentsWithoutNumbers) {
  TempDir dir;
  FormFixture f;
  f.form->CheckBox2.SetChecked(false);
  f.form->CheckBox3.SetChecked(false);
  f.Print(dir.Write("c.txt", "one\n\n" + std::string(100, 'z') + "\n"));
  std::vector<std::string> expected = {
      "channel 0,84 \"" + std::string(22, ' ') + "\"",
      "channel 440,84 \"one\"",
      "channel 0,128 \"" + std::string(22, ' ') + "\"",
      "channel 0,172 \"" + std::string(22, ' ') + "\"",
      "channel 440,172 \"" + std::string(98, 'z') + "\"",
      "channel 0,216 \"" + std::string(22, ' ') + "\"",
      "channel 440,216 \"zz\"",
  };
  EXPECT_EQ(f.printer.Grep("channel "), expected);
}

TEST(TextListing, HostileFilesPrintWithinTheReadLimit) {
  TempDir dir;
  FormFixture f;
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 % 256);
  binary += std::string(5'000'000, 'q');  // one very long line
  binary += '\0';
  f.Print(dir.Write("bin.txt", binary));
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
  for (const auto& line : f.form->LineBuffer.Items()) EXPECT_LE(line.size(), TStrings::kReadLimit);
}

TEST(PrintCommand, DispatchesByTheLastThreeCharacters) {
  struct Case {
    std::string name;
    bool printed;
  } cases[] = {
      {"a.txt", true},   {"b.TXT", true},  {"c.Txt", true},
      {"d.text", false}, {"e.doc", false}, {"tx", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.form->Gauge1.SetProgress(50);
    f.Print(dir.Write(c.name, "x\n"));
    EXPECT_EQ(f.form->Edit1.Text, c.printed ? "Done!" : "Can't print this file...") << c.name;
    EXPECT_EQ(f.printer.documents, c.printed ? 1 : 0) << c.name;
    EXPECT_EQ(f.form->Gauge1.Progress(), 0);
    EXPECT_EQ(f.form->State.RunningPage, c.printed ? 2 : 1);
  }
}

TEST(PrintCommand, CancellingEitherDialogChangesNothing) {
  for (bool cancel_printer : {false, true}) {
    TempDir dir;
    FormFixture f;
    TForm1& form = *f.form;
    form.UnitList.Add("u");
    form.LineBuffer.Add("line");
    form.Edit1.Text = "before";
    form.State.RunningPage = 7;
    f.open_dialog.answer =
        cancel_printer ? std::optional<std::string>(dir.Write("x.txt", "x")) : std::nullopt;
    f.print_dialog.answer = false;
    form.BitBtn1Click();
    EXPECT_EQ(f.print_dialog.shown, cancel_printer ? 1 : 0);
    EXPECT_EQ(form.UnitList.Count(), 1);
    EXPECT_EQ(form.LineBuffer.Count(), 1);
    EXPECT_EQ(form.Edit1.Text, "before");
    EXPECT_EQ(form.State.RunningPage, 7);
    EXPECT_EQ(f.printer.documents, 0);
  }
}

TEST(PrintCommand, AFailureEndsTheCommandAndReleasesTheJob) {
  TempDir dir;
  FormFixture f;
  // A file that cannot be opened: the status keeps the name, no job was opened.
  std::string missing = dir / "missing.txt";
  EXPECT_THROW(f.Print(missing), EFOpenError);
  EXPECT_EQ(f.form->Edit1.Text, missing);
  EXPECT_TRUE(f.form->Panel1.Visible);
  EXPECT_EQ(f.printer.commands, std::vector<bool>{false});

  // A printer that fails: the job is released, the options panel shows again and
  // the next command runs.
  f.printer.fail_begin = true;
  EXPECT_THROW(f.Print(dir.Write("x.txt", "x\n")), EInOutError);
  EXPECT_TRUE(f.form->Panel1.Visible);
  EXPECT_FALSE(f.form->PrinterText.IsOpen());
  EXPECT_FALSE(f.form->Busy());
  f.printer.fail_begin = false;
  f.Print(dir / "x.txt");
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
}

TEST(PrintCommand, ASecondCommandDuringAListingIsRefused) {
  TempDir dir;
  FormFixture f;
  std::string path = dir.Write("x.txt", NumberedLines(3));
  int nested = 0;
  f.application.on_process = [&] {
    if (f.form->Busy()) {
      ++nested;
      f.form->BitBtn1Click();
    }
  };
  f.Print(path);
  EXPECT_GT(nested, 0);
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(f.open_dialog.shown, 1);
}

}  // namespace
}  // namespace qpl::test
