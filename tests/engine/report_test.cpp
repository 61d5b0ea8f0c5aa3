/*
 * Drives PrintReport on a form whose line buffer was filled by hand and checks what reached the
 * recording printer and what is left in the form. Before each call the tests put the form's State
 * into the condition an earlier listing could have left, because the point is which parts
 * PrintReport resets and which carry over. StyledBody and Grep then read the printer's record back
 * as styled lines, boxes, pages or texts. Each case builds a new ClassicFixture, so nothing passes
 * between cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/styled_lines.h"

namespace qpl::test {
namespace {

// Clears first, so the report consists of exactly these lines whatever the buffer held before.
void FillBuffer(TForm1& form, const std::vector<std::string>& lines) {
  form.LineBuffer.Clear();
  for (const auto& l : lines) form.LineBuffer.Add(l);
}

// The renderer is not reset between report lines: what one line leaves (a string,
// a comment, a word still being read, an underline) runs into the next.
TEST(ReportListing, RendererStateRunsOnFromLineToLine) {
  struct Case {
    const char* what;
    // Goes to CheckBox2. It decides whether an underline started by a procedure heading ends with
    // that heading's box or runs on.
    bool boxed;
    // State the listing before the report left.
    int style_before;
    // Carried into the report unchanged: with false, a leading "begin" is drawn plain.
    bool word_start_before;
    std::vector<std::string> lines;
    std::vector<StyledLine> drawn;
  } cases[] = {
      {"a comment left open by the listing before does not reach the report",
       true,
       1,
       true,
       {"x := 1"},
       {{"x := 1", "......"}}},
      {"the first word is scanned only if the listing before left a word start",
       true,
       2,
       false,
       {"begin", "end;"},
       {{"begin", "....."}, {"end;", "...."}}},
      {"a line ending in a reserved word makes the next line's first word bold",
       true,
       2,
       true,
       {"begin", "foo bar", "end"},
       {{"begin", "BBBBB"}, {"foo bar", "BBB...."}, {"end", "..."}}},
      {"a line ending in a blank lets the next line's first word be scanned",
       true,
       2,
       true,
       {"x ", "end"},
       {{"x ", ".."}, {"end", "BBB"}}},
      {"an apostrophe keeps every later line in the string until the next one",
       true,
       2,
       true,
       {"it's", "begin end", "';", "begin"},
       {{"it's", "...."}, {"begin end", "........."}, {"';", ".."}, {"begin", "BBBBB"}}},
      {"an open brace keeps later lines italic up to its closing brace",
       true,
       2,
       true,
       {"{ note", "begin", "} x;", "begin"},
       {{"{ note", "IIIIII"}, {"begin", "IIIII"}, {"} x;", "I..."}, {"begin", "BBBBB"}}},
      {"in channel mode a procedure heading underlines the rest of the report",
       false,
       2,
       true,
       {"implementation ", "procedure X;", "y"},
       {{"implementation ", "BBBBBBBBBBBBBB."}, {"procedure X;", "bbbbbbbbbUUU"}, {"y", "U"}}},
      {"in boxed mode the procedure box ends the mark",
       true,
       2,
       true,
       {"implementation ", "procedure X;", "y"},
       {{"implementation ", "BBBBBBBBBBBBBB."}, {"procedure X;", "BBBBBBBBB..."}, {"y", "."}}},
      {"PROCEDURE before IMPLEMENTATION marks nothing",
       false,
       2,
       true,
       {"procedure X;", "implementation"},
       {{"procedure X;", "BBBBBBBBB..."}, {"implementation", "BBBBBBBBBBBBBB"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassicFixture f;
    TForm1& form = *f.form;
    form.CheckBox2.SetChecked(c.boxed);
    form.CheckBox3.SetChecked(false);
    // What a source listing before the report may leave behind.
    form.State.Style.style = c.style_before;
    // The one value here that has to survive into the report. The style, string, implementation
    // and procedure flags around it must be reset, or plain expectations such as "x := 1" would
    // fail.
    form.State.Style.at_word_start = c.word_start_before;
    form.State.Style.in_string = true;
    form.State.Style.in_implementation = true;
    form.State.ProcedureLine = true;
    form.State.RunningPage = 1;
    FillBuffer(form, c.lines);
    form.PrintReport();
    // Compares the whole list, so a line too many or too few fails as well as a wrong style.
    EXPECT_EQ(StyledBody(f.printer), c.drawn);
  }
}

TEST(ReportListing, ProcedureHeadingsInAReportAreRecordedAndBoxed) {
  ClassicFixture f;
  TForm1& form = *f.form;
  form.State.RunningPage = 1;
  form.State.Style.at_word_start = true;  // as a listing that ends in a blank line leaves it
  FillBuffer(form, {"implementation ", "procedure X;", "procedure Y;"});
  form.PrintReport();
  // IMPLEMENTATION classified in the report itself arms the marking.
  EXPECT_EQ(ListEntries(form.ProcedureList),
            (std::vector<std::string>{"2 - procedure X;", "3 - procedure Y;"}));
  // The frame and one box for each heading, 5 units left of the text.
  auto rects = f.printer.Grep("rect ");
  // Stops the test on a wrong count, since the indexes below would read past a shorter list.
  ASSERT_EQ(rects.size(), 3u);
  // Line 2 at y 146: the box is as wide as the whole line in bold (12 x 21).
  EXPECT_EQ(rects[1], "rect 320,141,572,198");
  // Lines are 52 units apart, so this is the first box moved down: 141 + 52 = 193 and 198 + 52 =
  // 250.
  EXPECT_EQ(rects[2], "rect 320,193,572,250");
}

TEST(ReportListing, IsOneJobWithItsOwnCountersAndAGaugeThatStopsShort) {
  struct Case {
    int lines;
    // The gauge stands at (lines - 1) * 100 / lines, rounded down: 3 lines give 200 / 3 = 66 and
    // 58 lines give 5700 / 58 = 98. It never reaches 100.
    int gauge_after;
    int pages_printed;
    std::string first_header;
  } cases[] = {
      {0, 0, 1, "[UNIT PAGE 1 OF 1] [SUMMARY - ] [RUNNING PAGE #4]"},
      {1, 0, 1, "[UNIT PAGE 1 OF 1] [SUMMARY - ] [RUNNING PAGE #4]"},
      {3, 66, 1, "[UNIT PAGE 1 OF 1] [SUMMARY - ] [RUNNING PAGE #4]"},
      {58, 98, 2, "[UNIT PAGE 1 OF 2] [SUMMARY - ] [RUNNING PAGE #4]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ClassicFixture f;
    TForm1& form = *f.form;
    // What the listing before the report left.
    form.State.RunningPage = 4;
    // Stale on purpose: the header must say unit page 1 again, while the running page goes on from
    // 4.
    form.State.UnitPage = 7;
    form.State.LineOnPage = 30;
    form.State.LineIndex = 42;
    form.State.DisplayName = "summary";
    // A full gauge shows that even an empty report sets it back to 0.
    form.Gauge1.SetProgress(100);
    form.Edit1.Text = "unit.pas";
    std::vector<std::string> lines;
    for (int i = 0; i < c.lines; ++i) lines.push_back(" ");
    FillBuffer(form, lines);

    form.PrintReport();

    EXPECT_EQ(f.printer.documents, 1);
    EXPECT_EQ(static_cast<int>(f.printer.Grep("page ").size()), c.pages_printed);
    auto texts = f.printer.Grep("text ");
    ASSERT_FALSE(texts.empty());
    // The quotes on both sides make this a match of the whole header text, not of a part of it.
    EXPECT_NE(texts[0].find("\"" + c.first_header + "\""), std::string::npos) << texts[0];
    EXPECT_EQ(form.Gauge1.Progress(), c.gauge_after);
    EXPECT_EQ(form.State.LineCount, c.lines);
    EXPECT_EQ(form.State.UnitPage, c.pages_printed);
    // Left at the number of the next page: after two pages starting from 4 it is 6.
    EXPECT_EQ(form.State.RunningPage, 4 + c.pages_printed);
    // Without lines the index is never assigned, so the old 42 stays.
    EXPECT_EQ(form.State.LineIndex, c.lines == 0 ? 42 : c.lines);
    // Pages of 57 lines, rounded up: (58 + 56) / 57 = 2. An empty report would give 0 but still
    // counts one page.
    EXPECT_EQ(form.Label5.Caption, std::to_string(std::max(1, (c.lines + 56) / 57)));
    EXPECT_EQ(form.Label6.Caption, std::to_string(c.lines));
    EXPECT_EQ(form.Edit1.Text, "unit.pas");
    EXPECT_TRUE(form.Panel1.Visible);
    EXPECT_FALSE(form.PrinterText.IsOpen());
  }
}

TEST(ReportListing, NumbersReportLinesLikeFileLines) {
  ClassicFixture f;
  TForm1& form = *f.form;
  form.State.RunningPage = 1;
  FillBuffer(form, {"SUMMARY of ", "a.pas", " "});
  form.PrintReport();
  auto lines = f.printer.lines();
  // Each entry must equal a whole record of the printer, so position and number are checked
  // together.
  for (const char* number : {"text 265,94 \"1\"", "text 265,146 \"2\"", "text 265,198 \"3\""})
    EXPECT_NE(std::find(lines.begin(), lines.end(), number), lines.end()) << number;
}

}  // namespace
}  // namespace qpl::test
