/*
 * Runs a form's listing over small Pascal texts and compares what it gathers and prints. The scan
 * tests fill LineBuffer, step State.LineIndex across it and call ScanDeclarations for each line,
 * which adds to VariableList, ConstantList and RecordList. One table of cases runs under
 * ClassicFixture and another under FormFixture, and the two expect different rules for the same
 * keywords. The PrintSummary tests load the lists by hand, or print a whole unit so that the scan
 * fills them, and then read LineBuffer, State and the recorded printer trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

using Lines = std::vector<std::string>;

// Index 0 holds the first line of the case, so a number in an expected entry is the buffer index
// plus one. The Clear makes the buffer hold these lines and nothing else.
void FillBuffer(TForm1& form, const Lines& lines) {
  form.LineBuffer.Clear();
  for (const auto& l : lines) form.LineBuffer.Add(l);
}

// The scan over every line of a small file, as the unit listing runs it.
TEST(ScanDeclarations, PicksUpTheLinesItsRulesMatch) {
  struct Case {
    const char* what;
    bool in_var_section;  // a VAR section opened by the lines before
    Lines lines;
    // Expected entries in list order. Only a line that opens a VAR section gets a number: "  var
    // B: Integer;" at index 3 becomes "4 -   var B: Integer;", its own two blanks kept after the
    // separator. Lines that continue the section, and all constant and record lines, are listed as
    // they stand.
    Lines variables, constants, records;
  } cases[] = {
      {"a VAR section runs up to the first line without a colon",
       false,
       {"var", "  Form1: TForm1;", "", "  X: Integer;"},
       {"1 - var", "  Form1: TForm1;"},
       {},
       {}},
      {"VAR at position 1 counts whatever follows it",
       false,
       {"Variable := 1;", "  Y := 2;"},
       {"1 - Variable := 1;", "  Y := 2;"},
       {},
       {}},
      {"VAR after a blank needs a blank or the line end after it",
       false,
       {"  var", "    A: Integer;", "", "  var B: Integer;", "", "  vars: Integer;"},
       {"1 -   var", "    A: Integer;", "4 -   var B: Integer;"},
       {},
       {}},
      {"a blank before VAR inside a word gives the numbered form",
       true,
       {"  Value: Variant;"},
       {"1 -   Value: Variant;"},
       {},
       {}},
      {"a tab before VAR starts nothing, and without a colon the line ends the section",
       true,
       {"\tvar", "  X: Integer;"},
       {},
       {},
       {}},
      {"only PROCEDURE in capitals ends a VAR section",
       true,
       {"procedure Foo(X: Integer);", "PROCEDURE Foo(X: Integer);", "  Y: Integer;"},
       {"procedure Foo(X: Integer);"},
       {},
       {}},
      {"only the first VAR of a line is looked at",
       false,
       {"procedure P(var A: Integer; var B: Integer);"},
       {},
       {},
       {}},
      {"a CONST section lists up to the first semicolon",
       false,
       {"const", "  Max = 10;", "  Min = 1;"},
       {},
       {"const", "  Max = 10;"},
       {}},
      {"CONST after a blank with a blank after it",
       false,
       {"procedure P(X: Integer; const A: Integer);", "  B = 2;"},
       {},
       {"procedure P(X: Integer; const A: Integer);"},
       {}},
      {"CONST at the start of a line, inside CONSTRUCTOR",
       false,
       {"constructor TFoo.Create;", "  Y = 1;"},
       {},
       {"constructor TFoo.Create;"},
       {}},
      {"CONSTRUCTOR after blanks starts nothing", false, {"  constructor Create;"}, {}, {}, {}},
      {"a record runs from its RECORD line to the next END",
       false,
       {"type", "  TPoint = record", "    X, Y: Integer;", "  end;", "  Z = 1;"},
       {},
       {},
       {"  TPoint = record", "    X, Y: Integer;", "  end;"}},
      {"the = may stand on the line before the RECORD",
       false,
       {"  TPoint =", "    record", "  end;"},
       {},
       {},
       {"    record", "  end;"}},
      {"RECORD right after a quote is a string",
       false,
       {"  Caption := 'Record';", "  X := 1;"},
       {},
       {},
       {}},
      {"RECORD inside a word and = inside := start a record; END inside SENDER ends it",
       false,
       {"  FRecordCount := 0;", "  Inc(FRecordCount);", "  if Sender = nil then Exit;",
        "  X := 1;"},
       {},
       {},
       {"  FRecordCount := 0;", "  Inc(FRecordCount);", "  if Sender = nil then Exit;"}},
      {"RECORD on the first line without = starts nothing",
       false,
       {"record", "  X := 1;"},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new form for each case: the lists grow with every scanned line and the section state lasts
    // between calls, so a shared form would carry one case into the next.
    ClassicFixture f;
    TForm1& form = *f.form;
    FillBuffer(form, c.lines);
    // Set before the first scanned line, so a case can begin in the middle of a section. With
    // true, "procedure Foo(X: Integer);" is listed without a number, because it continues a
    // section instead of opening one.
    form.listing.State.InVarBlock = c.in_var_section;
    // ScanDeclarations takes no argument, so the loop counts in the state field itself. The lines
    // must go through in order from 0, since an earlier line decides whether a later one is
    // listed: after "var" and "  Form1: TForm1;" the empty line closes the section, and "  X:
    // Integer;" stays out.
    for (form.listing.State.LineIndex = 0; form.listing.State.LineIndex < form.LineBuffer.Count();
         ++form.listing.State.LineIndex)
      form.listing.ScanDeclarations();
    // The lists are compared whole and in order, so an empty expectation also proves that no line
    // of the case was taken by mistake.
    EXPECT_EQ(ListEntries(form.VariableList), c.variables);
    EXPECT_EQ(form.ConstantList.Items(), c.constants);
    EXPECT_EQ(form.RecordList.Items(), c.records);
  }
}

// Today's scan reads the tokens: parameters, comments and strings open nothing.
TEST(ScanDeclarations, UnderTodaysSyntaxReadsTheTokens) {
  struct Case {
    const char* what;
    Lines lines;
    // Unlike the table above there is no flag for an open section; a case that needs one has to
    // open it with its own lines.
    Lines variables, constants, records;
  } cases[] = {
      {"var and const parameters open no section",
       {"procedure TMain.FormClose(Sender: TObject; var Action: TCloseAction);",
        "procedure Paint(const Rect: TRect);", "begin", "end;"},
       {},
       {},
       {}},
      {"a parameter list over several lines opens none either",
       {"procedure Draw(Canvas: TCanvas;", "  const Rect: TRect;", "  var Done: Boolean);"},
       {},
       {},
       {}},
      {"a VAR section runs to a blank line, its comments listed",
       {"var", "  // the main form", "  Form1: TForm1;", "", "  X: Integer;"},
       {"1 - var", "  // the main form", "  Form1: TForm1;"},
       {},
       {}},
      {"a CONST section lists every constant up to the next part",
       {"const", "  Max = 10;", "  Min = 1;", "type", "  TX = Integer;"},
       {},
       {"const", "  Max = 10;", "  Min = 1;"},
       {}},
      {"a routine ends a VAR section",
       {"var A: Integer;", "procedure P;"},
       {"1 - var A: Integer;"},
       {},
       {}},
      {"var and const in comments and strings open nothing",
       {"{ var X: Integer; }", "S := 'const C = 1;';", "// var"},
       {},
       {},
       {}},
      {"a record runs to its own end, a nested one's end inside it",
       {"  TPoint = record", "    Inner: record A: Integer; end;", "    X, Y: Integer;", "  end;",
        "  Sender := nil;"},
       {},
       {},
       {"  TPoint = record", "    Inner: record A: Integer; end;", "    X, Y: Integer;", "  end;"}},
      {"RECORD inside a name or a string starts no record",
       {"  FRecordCount := 0;", "  Caption := 'Record';"},
       {},
       {},
       {}},
      {"a parenthesis both branches of a condition open is closed by the routine's end",
       {"begin", "  {$IFDEF UNIX}", "  Open(Name,", "  {$ELSE}", "  Open(Wide(Name),", "  {$ENDIF}",
        "    Mode);", "end;", "", "var", "  Handle: THandle;", "", "initialization", "const",
        "  Max = 2;"},
       {"10 - var", "  Handle: THandle;"},
       {"const", "  Max = 2;"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture f;
    TForm1& form = *f.form;
    FillBuffer(form, c.lines);
    // One form takes all lines of a case, because a parameter list or a nested record may begin in
    // one call and finish several calls later.
    for (form.listing.State.LineIndex = 0; form.listing.State.LineIndex < form.LineBuffer.Count();
         ++form.listing.State.LineIndex)
      form.listing.ScanDeclarations();
    EXPECT_EQ(ListEntries(form.VariableList), c.variables);
    EXPECT_EQ(form.ConstantList.Items(), c.constants);
    EXPECT_EQ(form.RecordList.Items(), c.records);
  }
}

TEST(PrintSummary, ComposesTheReportLines) {
  // The second, fourth and fifth lines repeat the DisplayName, PageCount and LineCount set in the
  // loop below, so a change to either place needs the other changed too.
  const Lines heading = {"SUMMARY of ",    "C:\\Src\\Tools.pas", " ",
                         "Total Page  :2", "Total Lines :60",    " "};
  auto with_heading = [&](const Lines& rest) {
    Lines all = heading;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  struct Case {
    const char* what;
    // The order here follows the printed report and differs from the scan tables, where variables
    // come first. The cases are filled by position, so swapping two fields would still compile.
    Lines constants, records, variables, procedures;
    // A title appears only for a list with entries, but the blank after each of the first three
    // lists is printed regardless. No declarations therefore give 6 + 3 = 9 lines, and only two
    // procedures give 6 + 3 + 3 = 12.
    Lines report;
  } cases[] = {
      {"no declarations: six heading lines and three separators",
       {},
       {},
       {},
       {},
       with_heading({" ", " ", " "})},
      {"only procedures",
       {},
       {},
       {},
       {"12 - procedure A;", "20 - procedure B;"},
       with_heading(
           {" ", " ", " ", "[ The Procedure List ]", "12 - procedure A;", "20 - procedure B;"})},
      {"all four lists, in their order",
       {"const", "  Max = 10;"},
       {"  TPoint = record", "  end;"},
       {"3 - var", "  X: Integer;"},
       {"40 - procedure A;"},
       with_heading({"[ The Constant List ]", "const", "  Max = 10;", " ", "[ The Record List ]",
                     "  TPoint = record", "  end;", " ", "[ The Variable List ]", "3 - var",
                     "  X: Integer;", " ", "[ The Procedure List ]", "40 - procedure A;"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormFixture f;
    TForm1& form = *f.form;
    // Text of another kind goes into the buffer first; the exact comparison after the call shows
    // that the report replaces it and isn't appended.
    FillBuffer(form, {"unit Tools;", "interface"});
    // All four values must be set before the call. Three of them end up in the heading lines, and
    // RunningPage is the number that the first page header shows.
    form.listing.State.DisplayName = "C:\\Src\\Tools.pas";
    form.listing.State.PageCount = 2;
    form.listing.State.LineCount = 60;
    form.listing.State.RunningPage = 3;
    for (const auto& s : c.constants) form.ConstantList.Add(s);
    for (const auto& s : c.records) form.RecordList.Add(s);
    for (const auto& s : c.variables) form.VariableList.Add(s);
    for (const auto& s : c.procedures) form.ProcedureList.Add(s);

    form.listing.PrintSummary();

    EXPECT_EQ(form.LineBuffer.Items(), c.report);
    // The heading still carries the old path, so it is composed before DisplayName changes to the
    // name used for the page header.
    EXPECT_EQ(form.listing.State.DisplayName, "summary");
    // Printed as a report of its own under the name "summary".
    EXPECT_EQ(f.printer.documents, 1);
    // The 60 lines of the unit give way to the length of the report, 9 in the first case, although
    // the heading keeps "Total Lines :60".
    EXPECT_EQ(form.listing.State.LineCount, static_cast<int>(c.report.size()));
    auto texts = f.printer.Grep("text ");
    // Stops the test here if nothing was drawn, since the checks below index the first text.
    ASSERT_FALSE(texts.empty());
    // The unit page starts again at 1 for the report, while the running page goes on from the
    // value set above.
    EXPECT_NE(texts[0].find("[UNIT PAGE 1 OF 1] [SUMMARY - "), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("[RUNNING PAGE #3]"), std::string::npos) << texts[0];
  }
}

// The scan runs inside the unit listing, and the report follows the listing's job
// only when Summary is on.
TEST(PrintSummary, FollowsTheUnitListingWhenSummaryIsOn) {
  const std::string unit =
      "unit Shapes;\ninterface\nconst\n  Sides = 4;\ntype\n  TPoint = record\n    X, Y: Integer;\n"
      "  end;\nvar\n  Origin: TPoint;\n\nimplementation\n\nprocedure Move(var P: TPoint);\n"
      "begin\nend;\n\nend.\n";
  for (bool summary : {false, true}) {
    SCOPED_TRACE(summary);
    TempDir dir;
    FormFixture f;
    TForm1& form = *f.form;
    // Has to be set before Print, which decides during the run whether a second document follows.
    form.CheckBox4.SetChecked(summary);
    const std::string path = dir.Write("Shapes.pas", unit);
    f.Print(path);
    EXPECT_EQ(form.Edit1.Text, "Done!");
    EXPECT_EQ(f.printer.documents, summary ? 2 : 1);
    // Checked in both passes: the lists are filled with Summary off as well, and the setting
    // governs only the printed report.
    EXPECT_EQ(ListEntries(form.VariableList), (Lines{"9 - var", "  Origin: TPoint;"}));
    if (!summary) continue;
    EXPECT_EQ(form.LineBuffer.Items(), (Lines{"SUMMARY of ",
                                              path,
                                              " ",
                                              "Total Page  :1",
                                              "Total Lines :18",
                                              " ",
                                              "[ The Constant List ]",
                                              "const",
                                              "  Sides = 4;",
                                              " ",
                                              "[ The Record List ]",
                                              "  TPoint = record",
                                              "    X, Y: Integer;",
                                              "  end;",
                                              " ",
                                              "[ The Variable List ]",
                                              "9 - var",
                                              "  Origin: TPoint;",
                                              " ",
                                              "[ The Procedure List ]",
                                              "14 - procedure Move(var P: TPoint);"}));
    // Two closed jobs show that the summary doesn't share the job of the listing.
    EXPECT_EQ(f.printer.Grep("enddoc").size(), 2u);
  }
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

TEST(PrintSummary, EachProcedureEntryLinksToItsLineInTheUnitListing) {
  // Three of the four combinations run; boxed without numbers is not among them.
  struct Mode {
    bool boxed, numbered;
  } modes[] = {{true, true}, {false, true}, {false, false}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(testing::Message() << "boxed " << m.boxed << " numbered " << m.numbered);
    TempDir dir;
    FormFixture f;
    TForm1& form = *f.form;
    form.CheckBox2.SetChecked(m.boxed);
    form.CheckBox3.SetChecked(m.numbered);
    form.CheckBox4.SetChecked(true);
    f.Print(dir.Write("Shapes.pas",
                      "unit Shapes;\ninterface\nimplementation\nprocedure Zeta;\nbegin\nend;\n"
                      "procedure Omega;\nbegin\nend;\nend.\n"));
    ASSERT_EQ(f.printer.documents, 2);
    // The summary's entries are drawn after the listing's headings; a boxed
    // listing draws a name with the blank before it and the symbols after it.
    const char* blank = m.boxed ? " " : "";
    const std::string zeta = f.printer.DrawnAt(std::string(blank) + "Z", 1),
                      omega = f.printer.DrawnAt(std::string(blank) + "O", 1);
    // Confirms that the position found belongs to page 1 of document 2, the summary. It also fixes
    // the length of the prefix that the lambda below cuts off before reading the vertical
    // position.
    ASSERT_EQ(zeta.substr(0, 4), "2/1 ");
    const int left = m.boxed ? 300 : 0;
    auto link = [&](const std::string& at, int line) {
      const int top = std::stoi(at.substr(4));
      // The channel's line: the text's height (42) and two.
      const int height = m.boxed ? LinePitch : 44;
      return "link 2/1 " + std::to_string(left) + "," + std::to_string(top) + ",2400," +
             std::to_string(top + height) + " \"listing 1 line " + std::to_string(line) + "\"";
    };
    // The targets keep their line numbers even in the mode where numbering is switched off.
    EXPECT_EQ(f.printer.Navigation("link"), (Lines{link(zeta, 4), link(omega, 7)}));
    EXPECT_EQ(f.printer.Navigation("heading").size(), 2u);
    EXPECT_EQ(f.printer.Navigation("document"),
              (Lines{"document 1 unit \"Shapes.pas\"", "document 2 summary \"summary\""}));
  }
}

}  // namespace
}  // namespace qpl::test
