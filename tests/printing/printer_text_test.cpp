/*
 * Checks the text channel of a printer by comparing what it draws, and where, with the lines a
 * RecordingPrinter notes down. Text passes from Write into a buffer and is drawn as a run when the
 * buffer fills, a control character ends the run, or Flush or Close is called. The layout rules
 * are a table of scripts, each run on a fresh Channel; the tests after it cover line height,
 * buffering, fonts, UTF-8 and the opening and closing of the document.
 */
#include "printing/printer_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/errors.h"
#include "support/recording_printer.h"

// The text channel on the recording printer: at 10 pt a character is 20 units
// wide, a run 42 high, and the average character width is 20 (tab stops every 160).

namespace qpl::test {
namespace {

// The printer must be declared before the text channel, which is constructed from it: members are
// initialised in the order of their declaration.
struct Channel {
  RecordingPrinter printer;
  PrinterText text{printer};
  Canvas& canvas() { return printer.GetCanvas(); }

  // What the channel drew and where pages ended, without the opening lines.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const std::string& l : printer.lines())
      if (l.rfind("channel ", 0) == 0 || l == "newpage") out.push_back(l);
    return out;
  }
};

// One rule of the layout: a page size, what is written to it, and the runs and page ends that must
// come out. Widths follow from 20 units a character, so a page 200 wide holds ten of them and 15
// letters break into 10 and 5.
struct Case {
  const char* rule;
  int page_width, page_height;
  std::function<void(Channel&)> script;
  std::vector<std::string> events;
};

// Writes s and flushes.
std::function<void(Channel&)> Put(const std::string& s) {
  // Captures s by value, since the returned function runs long after the argument, often a
  // temporary, is gone.
  return [s](Channel& c) {
    c.text.Write(s);
    c.text.Flush();
  };
}

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PrinterText, FollowsTheRulesOfTheChannel) {
  // A TAB at x moves to x + 160 - ((x + 161) mod 160) + 1. After "abc", x is 60 and the result is
  // 60 + 160 - 61 + 1 = 160; on the stop at 160 it is 160 + 160 - 1 + 1 = 320. On a page 200 wide,
  // nine letters end at 180 and the next stop, 320, lies past the edge, so the text goes to a new
  // line.
  const Case cases[] = {
      {"a run is drawn at the cursor, which moves by its width",
       2400,
       3150,
       [](Channel& c) {
         c.text.Write("ab");
         c.text.Flush();
         c.text.Write("cd");
         c.text.Flush();
       },
       {"channel 0,0 \"ab\"", "channel 40,0 \"cd\""}},
      {"CR only ends the run",
       2400,
       3150,
       Put("ab\rcd"),
       {"channel 0,0 \"ab\"", "channel 40,0 \"cd\""}},
      {"LF goes down by the line height, h + 2",
       2400,
       3150,
       Put("ab\r\ncd\r\nef"),
       {"channel 0,0 \"ab\"", "channel 0,44 \"cd\"", "channel 0,88 \"ef\""}},
      {"LF on an empty line goes down by the character height",
       2400,
       3150,
       Put("\r\n\r\nx"),
       {"channel 0,84 \"x\""}},
      {"a run too wide continues on a new line",
       200,
       3150,
       Put("abcdefghijklmno"),
       {"channel 0,0 \"abcdefghij\"", "channel 0,44 \"klmno\""}},
      {"a run that ends at the edge fits",
       200,
       3150,
       Put("abcdefghij\r\nk"),
       {"channel 0,0 \"abcdefghij\"", "channel 0,44 \"k\""}},
      {"the rest of a run after the cursor moved wraps too",
       200,
       3150,
       Put("abcdefgh\rxyz"),
       {"channel 0,0 \"abcdefgh\"", "channel 160,0 \"xy\"", "channel 0,44 \"z\""}},
      {"a character wider than the page is drawn alone",
       10,
       3150,
       Put("ab"),
       {"channel 0,0 \"a\"", "channel 0,44 \"b\""}},
      // Page 300 high: a page ends once y passes 300 - 2 * 44 = 212.
      {"the channel ends a full page by itself",
       2400,
       300,
       Put(Times(5, "a\r\n") + "b"),
       {"channel 0,0 \"a\"", "channel 0,44 \"a\"", "channel 0,88 \"a\"", "channel 0,132 \"a\"",
        "channel 0,176 \"a\"", "newpage", "channel 0,0 \"b\""}},
      // Lines of text are 44 high, but the room kept is two character heights:
      // page 304 high, y 220 after five lines is not past 304 - 2 * 42 = 220.
      {"a line of text keeps the room of two character heights",
       2400,
       304,
       Put(Times(5, "a\r\n") + "b"),
       {"channel 0,0 \"a\"", "channel 0,44 \"a\"", "channel 0,88 \"a\"", "channel 0,132 \"a\"",
        "channel 0,176 \"a\"", "channel 0,220 \"b\""}},
      // Empty lines: 42 each, the page ends once y passes 300 - 2 * 42 = 216.
      {"empty lines end the page by the character height",
       2400,
       300,
       Put(Times(5, "\r\n") + "b"),
       {"channel 0,210 \"b\""}},
      {"the sixth empty line ends that page",
       2400,
       300,
       Put(Times(6, "\r\n") + "b"),
       {"newpage", "channel 0,0 \"b\""}},
      {"FF ends the page, the cursor goes to the top left",
       2400,
       3150,
       Put("ab\r\ncd\fef"),
       {"channel 0,0 \"ab\"", "channel 0,44 \"cd\"", "newpage", "channel 0,0 \"ef\""}},
      {"TAB from the line start goes to the first stop",
       2400,
       3150,
       Put("\tx"),
       {"channel 160,0 \"x\""}},
      {"TAB ends the run before it",
       2400,
       3150,
       Put("abc\tx\ty"),
       {"channel 0,0 \"abc\"", "channel 160,0 \"x\"", "channel 320,0 \"y\""}},
      {"TAB on a stop goes to the next one",
       2400,
       3150,
       Put("abcdefgh\tx"),
       {"channel 0,0 \"abcdefgh\"", "channel 320,0 \"x\""}},
      // x = 159: 159 + 160 - ((159 + 160 + 1) mod 160) + 1 = 320, one stop further
      // than the next multiple of 160.
      {"TAB one unit before a stop skips it",
       2400,
       3150,
       [](Channel& c) {
         // Seven characters bring the cursor to 140, and the narrower bold one adds 19 to reach
         // 159. Put flushes each time, which keeps the font changes between the runs from touching
         // text already written.
         Put("abcdefg")(c);  // 140
         c.canvas().SetFontSize(9);
         c.canvas().SetFontStyle(fsBold);
         Put("h")(c);  // 9 pt bold: 19 wide
         // Back to 10 pt before the TAB, the size at which the stops are 160 apart.
         c.canvas().SetFontSize(10);
         c.canvas().SetFontStyle(0);
         Put("\ty")(c);
       },
       {"channel 0,0 \"abcdefg\"", "channel 140,0 \"h\"", "channel 320,0 \"y\""}},
      {"TAB past the right edge starts a new line",
       200,
       3150,
       Put("abcdefghi\tx"),
       {"channel 0,0 \"abcdefghi\"", "channel 0,44 \"x\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Channel ch;
    // The page size is set before Open, so the whole document is laid out on it.
    ch.printer.page_width = c.page_width;
    ch.printer.page_height = c.page_height;
    ch.text.Open();
    // The scripts end with a flush, so nothing is left in the buffer when the events are read,
    // though the document is still open.
    c.script(ch);
    EXPECT_EQ(ch.Events(), c.events);
  }
}

TEST(PrinterText, LineHeightIsTheTallestRunOfTheLinePlusTwo) {
  struct HeightCase {
    std::vector<int> sizes;  // the runs of the first line, by font size
    // A run is compared with the line height so far, which already includes the extra 2. For {10,
    // 11} the first run gives 42 + 2 = 44; the second is 46 high, more than 44, and makes it 46 +
    // 2 = 48.
    int next_y;
  } cases[] = {
      {{10}, 44},         {{10, 10}, 44},  // not accumulated
      {{10, 11}, 48},                      // 11 pt is 46 high: taller than 44
      {{11, 10}, 48},                      // a lower run does not lower it
      {{11, 10, 11}, 48},                  // 46 is not taller than 48
  };
  for (const HeightCase& hc : cases) {
    Channel ch;
    ch.text.Open();
    for (int size : hc.sizes) {
      ch.canvas().SetFontSize(size);
      ch.text.Write("a");
      // Without a flush for each size the letters would form one run, drawn in the last font only.
      ch.text.Flush();
    }
    // The next line is written in 10 pt in every case, so a y of 48 can come only from the taller
    // run on the line before.
    ch.canvas().SetFontSize(10);
    ch.text.WriteLn();
    ch.text.Write("b");
    ch.text.Flush();
    EXPECT_EQ(ch.Events().back(), "channel 0," + std::to_string(hc.next_y) + " \"b\"")
        << testing::PrintToString(hc.sizes);
  }
}

TEST(PrinterText, BuffersOneHundredTwentyEightCharactersUntilFullLineEndOrFlush) {
  Channel ch;
  // Wide enough that 128 characters, 2560 units, do not wrap; a run can then end only because of
  // the buffer.
  ch.printer.page_width = 100000;
  ch.text.Open();
  ch.text.Write(std::string(127, 'a'));
  EXPECT_TRUE(ch.Events().empty()) << "127 characters stay in the buffer";
  // The "b" fills the buffer and is drawn with the 127 before it, while the "c" waits as the start
  // of the next run, at 128 * 20 = 2560.
  ch.text.Write("bc");
  ASSERT_EQ(ch.Events().size(), 1u) << "the 128th character fills the buffer";
  EXPECT_EQ(ch.Events()[0], "channel 0,0 \"" + std::string(127, 'a') + "b\"");
  ch.text.Write("\r\n");
  ASSERT_EQ(ch.Events().size(), 2u) << "a line end draws what is buffered";
  EXPECT_EQ(ch.Events()[1], "channel 2560,0 \"c\"");
  ch.text.Write("d");
  ch.text.Flush();
  EXPECT_EQ(ch.Events().back(), "channel 0,44 \"d\"");
}

TEST(PrinterText, DrawsInTheFontOfTheMomentOfTheFlush) {
  Channel ch;
  ch.text.Open();
  ch.text.Write("ab");
  ch.canvas().SetFontName("Courier");
  ch.canvas().SetFontStyle(fsBold);
  ch.text.Flush();
  auto lines = ch.printer.lines();
  auto at = std::find(lines.begin(), lines.end(), "channel 0,0 \"ab\"");
  // Both checks must be fatal: the line before the run is read next, which needs a run that was
  // found and is not the first line.
  ASSERT_NE(at, lines.begin());
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 1), "font \"Courier\" 10 bold");
}

TEST(PrinterText, KeepsAUtf8CharacterWholeAcrossAFullBuffer) {
  Channel ch;
  ch.printer.page_width = 100000;
  ch.canvas().SetEncoding(TextEncoding::Utf8);
  ch.text.Open();
  // The 128th byte is the first of the two bytes of "\xC3\xA4".
  ch.text.Write(std::string(127, 'a') + "\xC3\xA4" + "b");
  ch.text.Flush();
  // The first byte of the character is held back when the buffer fills, so only 127 characters are
  // drawn and the next run starts at 127 * 20 = 2540. The recording shows bytes outside ASCII as
  // escapes, hence the doubled backslashes.
  EXPECT_EQ(ch.Events(), (std::vector<std::string>{"channel 0,0 \"" + std::string(127, 'a') + "\"",
                                                   "channel 2540,0 \"\\xC3\\xA4b\""}));
}

TEST(PrinterText, OpensAndClosesTheDocument) {
  Channel ch;
  EXPECT_THROW(ch.text.Write("a"), EInOutError);
  ch.text.Open();
  EXPECT_EQ(ch.printer.documents, 1);
  EXPECT_THROW(ch.text.Open(), EInOutError);
  ch.text.Write("ab");
  ch.text.Close();
  // The text was never flushed, so its line before "enddoc" shows that Close draws what is still
  // buffered.
  EXPECT_EQ(ch.printer.lines(),
            (std::vector<std::string>{"begindoc", "page 1", "font \"Times New Roman\" 10",
                                      "channel 0,0 \"ab\"", "enddoc"}));
  EXPECT_THROW(ch.text.Write("c"), EInOutError);
  EXPECT_THROW(ch.text.Close(), EInOutError);
  // A new document starts again at the top left.
  ch.text.Open();
  ch.text.Write("x");
  ch.text.Close();
  // Events still holds the run of the first document, so only the last one is looked at. Without a
  // reset it would start at 40, after "ab".
  EXPECT_EQ(ch.Events().back(), "channel 0,0 \"x\"");
}

TEST(PrinterText, AbandonDropsTheDocumentAndItsBuffer) {
  Channel ch;
  ch.text.Open();
  ch.text.Write("never drawn");
  ch.text.Abandon();
  EXPECT_FALSE(ch.text.IsOpen());
  EXPECT_EQ(ch.printer.aborted, 1);
  EXPECT_TRUE(ch.Events().empty());
  // Unlike Close, which throws when nothing is open, a second Abandon is allowed and must not
  // abort again.
  ch.text.Abandon();  // nothing open: nothing to do
  EXPECT_EQ(ch.printer.aborted, 1);
}

}  // namespace
}  // namespace qpl::test
