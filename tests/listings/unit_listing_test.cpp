#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/errors.h"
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

// Fills s with lines up to size bytes (at least three more than it has).
void PadTo(std::string& s, std::size_t size) {
  while (size - s.size() > 82) s += "  // " + std::string(73, '.') + "\r\n";
  s += std::string(size - s.size() - 2, ' ') + "\r\n";
}

// A unit over several of the reader's chunks, with what a chunk's end or a page's
// start may cut: routine headings whose names stand on the lines below, comments
// and strings over several lines, lines that wrap, lines longer than a listing
// reads (in Windows-1252 text cut at that many bytes, in UTF-8 at that many
// characters), tabs, and every kind of line end.
std::string LongUnit(bool utf8) {
  const std::string word = utf8 ? "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87" : "caf\xE9";
  std::string s = utf8 ? "\xEF\xBB\xBF" : "";
  s += "unit Long;\r\ninterface\r\nconst\r\n  Name = '" + word +
       "';\r\ntype\r\n  TRec = record\r\n    A: Integer;\r\n  end;\r\nvar\r\n  V: Integer;\r\n"
       "implementation\r\n";
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < 5000; ++i) {
    const std::string end = ends[i % 7 == 0 ? i % 3 : 0];
    if (i % 50 == 0)
      s += "procedure\r\n\r\n  Step" + std::to_string(i) + "(A: Integer);\r\nbegin\r\n";
    if (i % 37 == 0) s += "  { a comment that opens here, " + word + end + "    and runs on";
    if (i % 37 == 4) s += " }";
    if (i % 41 == 0) s += "  S := 'a string that runs on" + end + " past its line';";
    if (i % 29 == 0) s += "  W := '" + std::string(140 + i % 60, 'w') + " " + word + "';";
    if (i % 211 == 0) {
      s += "  // ";
      for (int k = 0; k < 1500; ++k) s += word;
    }
    s += (i % 13 == 0 ? "\tWriteln(" : "  Writeln(") + std::to_string(i) + ", '" + word + "');" +
         end;
    if (i % 50 == 49) s += "end;\r\n\r\n";
  }
  // Where a chunk ends: after a heading whose name stands in the next chunk, and
  // in the line two lines after a record whose name stands on the line before.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::string heading = "procedure\r\n";
  PadTo(s, (s.size() / kChunk + 2) * kChunk - heading.size());
  s += heading + "\r\n  Cut(A: Integer);\r\nbegin\r\nend;\r\n";
  const std::string record =
      "  TPoint =\r\n    record\r\n      A: Integer;\r\n      B: Integer;\r\n";
  PadTo(s, (s.size() / kChunk + 2) * kChunk - record.size() - 50);
  s += record + "      C: Integer; // " + std::string(200, '-') + "\r\n    end;\r\n";
  s += "end.\r\n";
  return s;
}

// Read twice, the second time as it is printed, a unit prints as when held
// whole, its summary's material and routines the same.
TEST(UnitListing, AUnitReadAsItIsPrintedPrintsAsWhenHeldWhole) {
  struct Case {
    const char* name;
    bool utf8;
    bool boxed;
    bool numbered;
    bool classic;
  } cases[] = {
      {"Windows-1252, boxed and numbered", false, true, true, false},
      {"UTF-8, boxed and numbered", true, true, true, false},
      {"Windows-1252, on the text channel", false, false, true, false},
      {"UTF-8, on the text channel, no numbers", true, false, false, false},
      {"Windows-1252, boxed, the classic machine", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = LongUnit(c.utf8);
    ASSERT_GT(content.size(), std::size_t{4} << 16) << "several chunks";
    struct Printed {
      std::string trace;
      std::vector<std::string> navigation;
      std::vector<std::string> lists[4];
    };
    TempDir dir;
    auto print = [&](bool streamed) {
      std::unique_ptr<FormFixture> f =
          c.classic ? std::make_unique<ClassicFixture>() : std::make_unique<FormFixture>();
      TForm1& form = *f->form;
      form.CheckBox2.SetChecked(c.boxed);
      form.CheckBox3.SetChecked(c.numbered);
      form.CheckBox4.SetChecked(true);
      if (streamed) form.listing.StreamUnitsFrom(0);
      PrintUnitOf(*f, dir, content);
      return Printed{f->printer.trace(),
                     f->printer.navigation,
                     {ListEntries(form.ProcedureList), ListEntries(form.VariableList),
                      ListEntries(form.ConstantList), ListEntries(form.RecordList)}};
    };
    const Printed held = print(false);
    const Printed streamed = print(true);
    EXPECT_NE(held.trace.find("[SUMMARY - "), std::string::npos);
    EXPECT_TRUE(streamed.trace == held.trace) << "the traces differ";
    EXPECT_EQ(streamed.navigation, held.navigation);
    // The page count of the header, known before the first page, is the count
    // of the pages printed: each names the file.
    std::size_t unit_pages = 0;
    for (std::size_t at = 0; (at = held.trace.find("/U.PAS - ", at)) != std::string::npos; ++at)
      ++unit_pages;
    EXPECT_NE(held.trace.find("[UNIT PAGE 1 OF " + std::to_string(unit_pages) + "]"),
              std::string::npos)
        << unit_pages << " pages";
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(streamed.lists[k], held.lists[k]) << k;
    EXPECT_GE(held.lists[0].size(), 60u);
  }
}

// A unit that changes between its two reads fails as a read error does, where
// the second read finds it, and its document is dropped.
TEST(UnitListing, AUnitChangedBetweenItsReadsFailsAsAReadErrorDoes) {
  const std::string content = LongUnit(false);
  std::string one_byte = content;
  one_byte[content.size() - 100] ^= 1;
  const std::string changes[] = {one_byte, content + "x", content.substr(0, content.size() / 2)};
  for (const std::string& changed : changes) {
    TempDir dir;
    FormFixture f;
    const std::string path = dir.Write("Long.pas", content);
    f.form->listing.StreamUnitsFrom(0);
    bool written = false;
    f.application.on_process = [&] {
      if (!written) dir.Write("Long.pas", changed);
      written = true;
    };
    try {
      f.Print(path);
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Read error on \"" + path + "\". The file changed while it was read.");
    }
    EXPECT_EQ(f.printer.aborted, 1) << "the document is dropped";
  }
}

}  // namespace
}  // namespace qpl::test
