/*
 * Prints generated text files through the form and checks the page layout from the calls the
 * fixture's printer records. Each test writes its file into a temporary folder, sets the check
 * boxes before Print, then searches the recorded trace by position and reads back state the form
 * keeps, such as LineBuffer. The exact coordinates carry the checks: boxed body lines start at y
 * 94 and step by 52, channel lines start at 84 and step by 44.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// The number appended to each line makes it unique, so a test can find one line in the trace:
// Lines(2) gives "x1\nx2\n".
std::string Lines(int n, const std::string& text = "x") {
  std::string s;
  for (int i = 0; i < n; ++i) s += text + std::to_string(i + 1) + "\n";
  return s;
}

TEST(TextListing, PrintsPageFramesHeadersAndNumbers) {
  TempDir dir;
  FormFixture f;
  // A page holds 57 printed lines, so 58 is the smallest count that needs a second page.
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

TEST(TextListing, SplitsLongLinesOnce) {
  struct Case {
    std::size_t length;
    std::string first;
    // The continuation, in the printed lines it takes: 103 characters of 20
    // units fill the 2065 units of the text area.
    std::vector<std::string> continuation;
  } cases[] = {
      {98, std::string(98, 'a'), {}},
      {99, std::string(98, 'a'), {"a"}},
      {300, std::string(98, 'a'), {std::string(103, 'a'), std::string(99, 'a')}},
  };
  // A new folder and fixture for each case keep the trace to that case's drawing alone.
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.form->CheckBox3.SetChecked(false);
    f.Print(dir.Write("l.txt", std::string(c.length, 'a') + "\nb\n"));
    std::vector<std::string> texts;
    for (auto& l : f.printer.Grep("text 325,")) texts.push_back(l);
    std::vector<std::string> expected = {"text 325,94 \"" + c.first + "\""};
    int y = 94;
    for (const std::string& piece : c.continuation) {
      y += 52;
      expected.push_back("text 325," + std::to_string(y) + " \"" + piece + "\"");
    }
    // The next source line must follow the last piece directly: at y 146 for 98 characters, 198
    // for 99 and 250 for 300.
    expected.push_back("text 325," + std::to_string(y + 52) + " \"b\"");
    EXPECT_EQ(texts, expected) << c.length;
    // The wrapped piece has the mark in the margin.
    EXPECT_EQ(f.printer.Grep("text 265,").size(), c.continuation.size() > 1 ? 1u : 0u);
    // The buffer entry ends at the split, so the continuation must not be left in it.
    EXPECT_EQ(f.form->LineBuffer[0], c.first);
  }
}

// In a UTF-8 file the split counts characters and never cuts one; in a
// Windows-1252 file it counts bytes, as before.
TEST(TextListing, SplitsAUtf8LineAfter98Characters) {
  const std::string u = "\xC3\xBC", sz = "\xC3\x9F";  // u-umlaut and sharp s in UTF-8
  auto times = [](int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* what;
    std::string line, first, continuation;  // continuation empty: none
  } cases[] = {
      {"the 98th character is two bytes", std::string(97, 'a') + u + "bc", std::string(97, 'a') + u,
       "bc"},
      {"two-byte characters throughout", times(98, u) + sz, times(98, u), sz},
      {"98 characters in 196 bytes", times(98, u), times(98, u), ""},
      {"a Windows-1252 file counts bytes", std::string(97, 'a') + "\xFC" + "bc\xFC",
       std::string(97, 'a') + "\xFC", "bc\xFC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FormFixture f;
    f.form->CheckBox3.SetChecked(false);
    f.Print(dir.Write("l.txt", c.line + "\nb\n"));
    // Expected text goes through AppendQuoted because bytes beyond ASCII must be spelled as the
    // trace spells them.
    auto quoted = [](const std::string& s) {
      std::string q;
      AppendQuoted(q, s);
      return q;
    };
    std::vector<std::string> expected = {"text 325,94 " + quoted(c.first)};
    int y = 94;
    // A line of exactly 98 characters leaves no empty continuation, so "b" stays at y 146 instead
    // of moving to 198.
    if (!c.continuation.empty()) {
      y += 52;
      expected.push_back("text 325," + std::to_string(y) + " " + quoted(c.continuation));
    }
    expected.push_back("text 325," + std::to_string(y + 52) + " \"b\"");
    EXPECT_EQ(f.printer.Grep("text 325,"), expected);
    EXPECT_EQ(f.form->LineBuffer[0], c.first);
  }
}

TEST(TextListing, FiftySevenLongLinesTakeTwoPagesHeadedOfTwo) {
  TempDir dir;
  FormFixture f;
  // Each line of 120 characters splits into 98 and 22, giving 114 printed lines, exactly two
  // pages. A total taken from the 57 source lines would put "OF 1" in the headers.
  f.Print(dir.Write("long.txt", NumberedLines(57, 120)));
  auto headers = PageHeaders(f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].rfind("\"[UNIT PAGE 1 OF 2]"), 0u);
  EXPECT_EQ(headers[1].rfind("\"[UNIT PAGE 2 OF 2]"), 0u);
  // Page 1 holds 57 printed lines: lines 1 to 28 and the first part of 29;
  // page 2 starts with the rest of line 29, then line 30.
  auto lines = f.printer.lines();
  auto np = std::find(lines.begin(), lines.end(), "newpage");
  ASSERT_NE(np, lines.end());
  // The search stops at the page break, so a missing number returns np, not lines.end(). The 57th
  // row is at 94 + 56 * 52 = 3006.
  EXPECT_NE(std::find(lines.begin(), np, "text 245," + std::to_string(94 + 56 * 52) + " \"29\""),
            np);
  EXPECT_NE(std::find(np, lines.end(), "text 245,94 \"29\""), lines.end());
  auto l30 = std::find_if(
      np, lines.end(), [](const std::string& l) { return l.rfind("text 325,146 \"L30", 0) == 0; });
  EXPECT_NE(l30, lines.end());
}

TEST(TextListing, ChannelModeIndentsWithoutNumbers) {
  TempDir dir;
  FormFixture f;
  f.form->CheckBox2.SetChecked(false);
  f.form->CheckBox3.SetChecked(false);
  f.Print(dir.Write("c.txt", "one\n\n" + std::string(100, 'z') + "\n"));
  // Each printed line first gets 22 blanks at x 0, then its text at x 440. An empty source line
  // gets the blanks alone, and a continuation is indented like any other line.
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
  // As 37 is odd, each run of 256 steps produces every byte value once, so zero bytes and line
  // ends fall among the rest.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 % 256);
  binary += std::string(5'000'000, 'q');  // one very long line
  binary += '\0';
  f.Print(dir.Write("bin.txt", binary));
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
  // The limit holds for each entry of the buffer, including what was read of the five-million-byte
  // line.
  for (const auto& line : f.form->LineBuffer.Items()) EXPECT_LE(line.size(), TStrings::kReadLimit);
}

}  // namespace
}  // namespace qpl::test
