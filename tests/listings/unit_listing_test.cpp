#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// Records every value the gauge shows and whether a print job was open then.
struct GaugeLog {
  explicit GaugeLog(FormFixture& f) {
    f.form->Gauge1.SetProgress(50);  // so that the first 0 shows as a change
    f.form->Gauge1.OnChange = [this, &f](int p) {
      values.push_back(p);
      open.push_back(f.form->listing.PrinterText.IsOpen());
    };
  }
  std::vector<int> values;
  std::vector<bool> open;
};

// Runs PrintUnit on a file holding content, as the Print command or the project
// listing calls it.
void PrintUnitOf(FormFixture& f, TempDir& dir, const std::string& content,
                 const std::string& name = "u.pas") {
  TForm1& form = *f.form;
  form.listing.State.FileName = form.listing.State.DisplayName = dir.Write(name, content);
  form.listing.State.RunningPage = 1;
  form.listing.PrintUnit();
}

// Body texts drawn in boxed mode (right of the line numbers, between header and
// footer), in order.
std::vector<std::string> BodyTexts(const RecordingPrinter& p) {
  std::vector<std::string> out;
  for (const auto& l : p.Grep("text ")) {
    const int x = std::stoi(l.substr(5));
    const int y = std::stoi(l.substr(l.find(',') + 1));
    if (x >= BodyLeft && y != HeaderY && y != FooterY) out.push_back(l);
  }
  return out;
}

TEST(UnitListing, AnEmptyFilePrintsOnePageAndFillsTheGaugeAtOnce) {
  for (bool boxed : {true, false}) {
    SCOPED_TRACE(boxed ? "boxed" : "channel");
    TempDir dir;
    FormFixture f;
    f.form->CheckBox2.SetChecked(boxed);
    GaugeLog gauge(f);
    PrintUnitOf(f, dir, "");
    EXPECT_EQ(f.printer.documents, 1);
    EXPECT_EQ(f.printer.Grep("page ").size(), 1u);
    EXPECT_EQ(f.printer.Grep("rect ").size(), boxed ? 1u : 0u);
    EXPECT_TRUE(BodyTexts(f.printer).empty());
    EXPECT_EQ(f.printer.Grep("text ").size(), 2u);  // header and footer
    EXPECT_NE(f.printer.trace().find("[UNIT PAGE 1 OF 1]"), std::string::npos);
    EXPECT_EQ(gauge.values, std::vector<int>{100});
    EXPECT_EQ(f.form->listing.State.RunningPage, 2);
    EXPECT_TRUE(f.form->Panel1.Visible);
  }
}

TEST(UnitListing, TheGaugeShowsTheLinesDoneThen100BeforeTheJobCloses) {
  TempDir dir;
  FormFixture f;
  GaugeLog gauge(f);
  PrintUnitOf(f, dir, "unit A;\ninterface\nend.\n");
  EXPECT_EQ(gauge.values, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_EQ(gauge.open, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(f.form->listing.PrinterText.IsOpen());
}

TEST(UnitListing, ClearsTheWorkListsOfTheUnitButNotUnitList) {
  TempDir dir;
  FormFixture f;
  TForm1& form = *f.form;
  for (TStrings* list : {&form.UnitList, &form.TableList, &form.ProcedureList, &form.RecordList,
                         &form.VariableList, &form.ConstantList})
    list->Add("from before");
  form.UnitList.Add("second");
  PrintUnitOf(f, dir, "implementation\nprocedure P;\nbegin end;\n");
  EXPECT_EQ(form.UnitList.Items(), (std::vector<std::string>{"from before", "second"}));
  EXPECT_TRUE(form.TableList.Empty());
  EXPECT_TRUE(form.RecordList.Empty());
  EXPECT_TRUE(form.VariableList.Empty());
  EXPECT_TRUE(form.ConstantList.Empty());
  EXPECT_EQ(ListEntries(form.ProcedureList), std::vector<std::string>{"2 - procedure P;"});
}

TEST(UnitListing, RendererStateFromTheListingBefore) {
  struct Case {
    const char* name;
    int style;
    bool in_string;
    const char* before_x;  // the trace line before x is drawn
  } cases[] = {
      // A comment left open by the listing before runs on into this unit.
      {"an open comment carries in", 1, false, "font \"Times New Roman\" 10 italic"},
      // InString is cleared at the start of every unit, so end is bold.
      {"an open string does not", 2, true, "rect 300,75,2400,3075"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ClassicFixture f;
    f.form->CheckBox3.SetChecked(false);
    f.form->listing.State.Style.style = c.style;
    f.form->listing.State.Style.in_string = c.in_string;
    PrintUnitOf(f, dir, "x } end\n");
    auto lines = f.printer.lines();
    auto x = std::find(lines.begin(), lines.end(), "text 325,94 \"x\"");
    auto e = std::find(lines.begin(), lines.end(), "text 405,94 \"e\"");
    ASSERT_NE(x, lines.end());
    ASSERT_NE(e, lines.end());
    EXPECT_EQ(*(x - 1), c.before_x);
    EXPECT_EQ(*(e - 1), "font \"Times New Roman\" 10 bold");
    EXPECT_FALSE(f.form->listing.State.Style.in_string);
  }
}

TEST(UnitListing, APageBreakResetsTheStyleTheNextLineWouldCarry) {
  // Line 57 ends bold; line 58 starts page 2, whose header leaves the font plain,
  // so its first letter (state 0) prints plain although Numbered is off.
  TempDir dir;
  ClassicFixture f;
  f.form->CheckBox3.SetChecked(false);
  std::string content;
  for (int i = 0; i < 56; ++i) content += "x;\n";
  content += "end\nxy\n";
  PrintUnitOf(f, dir, content);
  auto lines = f.printer.lines();
  auto np = std::find(lines.begin(), lines.end(), "newpage");
  ASSERT_NE(np, lines.end());
  auto first = std::find(np, lines.end(), "text 325,94 \"x\"");
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*(first - 1), "rect 300,75,2400,3075");  // no font change: plain, as the header left it
  EXPECT_EQ(*(first + 1), "text 345,94 \"y\"");
}

TEST(PrintCommand, PrintsUnitsAndIncludeFiles) {
  struct Case {
    const char* name;
  } cases[] = {{"a.pas"}, {"b.PAS"}, {"c.inc"}, {"d.Inc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FormFixture f;
    f.Print(dir.Write(c.name, "implementation\nprocedure P;\n"));
    EXPECT_EQ(f.form->Edit1.Text, "Done!");
    EXPECT_EQ(f.printer.documents, 1);
    // Rendered, not printed as text: the procedure has its box.
    EXPECT_EQ(f.printer.Grep("rect 320,").size(), 1u);
    EXPECT_EQ(f.form->ProcedureList.Count(), 1);
  }
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// A unit with a heading in its interface part (no bookmark), an indented one in
// its implementation on the first page and one on the second page.
std::string HeadingsUnit() {
  std::string text = "unit U;\ninterface\nprocedure Zeta;\nimplementation\n  procedure Zeta;\n";
  text += "begin\nend;\n";
  for (int i = 8; i < 62; ++i) text += "// filler\n";
  text += "procedure Omega(X: Integer);\nbegin\nend;\n\nend.\n";
  return text;
}

struct Mode {
  bool boxed, numbered;
};
constexpr Mode kModes[] = {{true, true}, {true, false}, {false, true}, {false, false}};

TEST(UnitListing, EachProcedureHeadingOfTheImplementationIsABookmarkAtItsLine) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(testing::Message() << "boxed " << m.boxed << " numbered " << m.numbered);
    TempDir dir;
    ClassicFixture f;
    f.form->CheckBox2.SetChecked(m.boxed);
    f.form->CheckBox3.SetChecked(m.numbered);
    PrintUnitOf(f, dir, HeadingsUnit(), "Headings.pas");
    ASSERT_NE(f.printer.DrawnAt("Z", 1), "");
    // Placed where the heading's text is drawn: the same page, the same height.
    EXPECT_EQ(
        f.printer.navigation,
        (std::vector<std::string>{
            "document 1 unit \"" + dir / "Headings.pas" + "\"",
            "heading " + f.printer.DrawnAt("Z", 1) + " \"procedure Zeta;\" \"listing 1 line 5\"",
            "heading " + f.printer.DrawnAt("O") +
                " \"procedure Omega(X: Integer);\" \"listing 1 line 62\""}));
    EXPECT_EQ(f.printer.DrawnAt("O").substr(0, 4), "1/2 ");
  }
}

// Today's bookmark names a heading from its first word, and takes in the
// lines below a heading whose name stands there.
TEST(UnitListing, ABookmarkNamesTheHeadingFromItsWordAndWithItsNameFromTheLinesBelow) {
  TempDir dir;
  FormFixture f;
  const std::string unit =
      "unit U;\ninterface\nimplementation\nend; procedure Y;\nbegin\nend;\n"
      "class procedure\n  TMain.Create(A: Integer);\nbegin\nend;\nend.\n";
  PrintUnitOf(f, dir, unit, "Titles.pas");
  std::vector<std::string> titles;
  for (const std::string& n : f.printer.navigation)
    if (n.rfind("heading ", 0) == 0) titles.push_back(n.substr(n.find('"')));
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "\"procedure Y;\" \"listing 1 line 4\"",
                        "\"class procedure TMain.Create(A: Integer);\" \"listing 1 line 7\""}));
}

TEST(PrintCommand, TellsThePrinterTheChosenFileAndTheBanner) {
  TempDir dir;
  FormFixture f;
  const std::string path = dir.Write("Tools (old).pas", "unit Tools;\nend.\n");
  f.Print(path);
  EXPECT_EQ(f.printer.navigation,
            (std::vector<std::string>{"command \"Tools (old).pas\" \"Listing of " + path +
                                          "\" \"QPL 32bit Version 1.0\" 1700000000",
                                      "document 1 unit \"Tools (old).pas\""}));
  // Navigation is no part of the trace.
  EXPECT_TRUE(f.printer.Grep("command").empty());
  EXPECT_TRUE(f.printer.Grep("document").empty());
}

}  // namespace
}  // namespace qpl::test
