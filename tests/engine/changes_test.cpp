// The marks of changes on the recording printer: bars beside changed lines,
// removed lines struck through, the routines that changed, a project's units
// without change.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// Old versions by file name; a file without one is new, one of not_covered is
// not compared.
class FakeChanges : public ChangeSource {
 public:
  std::map<std::string, std::string> old;
  std::vector<std::string> not_covered;
  bool Covers(const std::string& path) override {
    for (const std::string& n : not_covered)
      if (path.ends_with("/" + n)) return false;
    return true;
  }
  std::optional<std::string> OldText(const std::string& path, std::string&) override {
    for (const auto& [name, text] : old)
      if (path.ends_with("/" + name)) return text;
    return std::nullopt;
  }
};

struct Changes : testing::Test, FormServicesOf<RecordingPrinter> {
  TempDir dir;
  WorkingFolder cwd;
  FakeChanges changes;
  std::unique_ptr<TForm1> form;

  void Make(bool boxed = true, bool changes_only = false, bool compare = true) {
    FormServices s = Services();
    if (compare) s.changes = &changes;
    s.changes_only = changes_only;
    form = std::make_unique<TForm1>(s);
    form->CheckBox2.SetChecked(boxed);
    form->CheckBox3.SetChecked(true);
    cwd.ChangeTo(dir.path().string());
  }
  void PrintUnit(const std::string& name, const std::string& content) {
    form->listing.State.FileName = form->listing.State.DisplayName = dir.Write(name, content);
    form->listing.State.RunningPage = 1;
    form->listing.PrintUnit();
  }
  // The trace's drawing calls of the body (between header and footer).
  std::vector<std::string> Body() {
    std::vector<std::string> out;
    for (const std::string& l : printer.lines()) {
      if (!l.starts_with("text ") && !l.starts_with("rect ") && !l.starts_with("channel ") &&
          !l.starts_with("font "))
        continue;
      if (l.find(",25 ") != std::string::npos || l.find(",3080 ") != std::string::npos) continue;
      if (l.starts_with("rect 300,75,2400,3075")) continue;
      out.push_back(l);
    }
    return out;
  }
};

TEST_F(Changes, ABarStandsBesideEachChangedLineAndRemovedLinesAreStruckThrough) {
  changes.old["u.pas"] = "a\nb\nc\nd\ne\n";
  Make();
  PrintUnit("u.pas", "a\nB\nc\ne\nf\n");
  const std::vector<std::string> body = Body();
  // Line 2 (B) and line 5 (f): a bar each, three solid strips of two units.
  const std::vector<std::string> bars = printer.Grep("rect 289,");
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(printer.Grep("rect 291,").size(), 2u);
  EXPECT_EQ(printer.Grep("rect 293,").size(), 2u);
  // The removed "b" stands above B and "d" above e, each under its count, in
  // the smaller face, with a rule through it.
  std::vector<std::string> texts;
  for (const std::string& l : body)
    if (l.starts_with("text ")) texts.push_back(l.substr(l.find(' ', 5) + 1));
  EXPECT_EQ(texts, (std::vector<std::string>{"\"1\"", "\"a\"", "\"-1\"", "\"b\"", "\"2\"", "\"B\"",
                                             "\"3\"", "\"c\"", "\"-1\"", "\"d\"", "\"4\"", "\"e\"",
                                             "\"5\"", "\"f\""}));
  const std::string trace = printer.trace();
  EXPECT_NE(
      trace.find("font \"Times New Roman\" 8 italic\ntext 325,150 \"b\"\nrect 325,167,341,169"),
      std::string::npos)
      << trace;
  // The removed lines take a line each: five lines and two removed, one page.
  EXPECT_NE(trace.find("[UNIT PAGE 1 OF 1]"), std::string::npos);
}

TEST_F(Changes, ThePagesCountTheRemovedLines) {
  std::string old_text, new_text;
  for (int i = 1; i <= 57; ++i) old_text += "line " + std::to_string(i) + "\n";
  for (int i = 1; i <= 50; ++i) new_text += "line " + std::to_string(i) + "\n";
  changes.old["u.pas"] = old_text + "x\n";
  Make();
  PrintUnit("u.pas", new_text + "x\n");
  // 51 lines and 7 removed: the 58th line of print starts page 2.
  EXPECT_NE(printer.trace().find("[UNIT PAGE 2 OF 2]"), std::string::npos);
  EXPECT_EQ(printer.Grep("text 325,94 \"x\"").size(), 1u);
}

TEST_F(Changes, ThePagesCountTheLinesRemovedAfterTheLast) {
  std::string old_text, new_text;
  for (int i = 1; i <= 58; ++i) old_text += "line " + std::to_string(i) + "\n";
  for (int i = 1; i <= 50; ++i) new_text += "line " + std::to_string(i) + "\n";
  changes.old["u.pas"] = old_text;
  Make();
  PrintUnit("u.pas", new_text);
  // 50 lines and the 8 after them: the last removed line starts page 2.
  EXPECT_NE(printer.trace().find("[UNIT PAGE 2 OF 2]"), std::string::npos) << printer.trace();
}

TEST_F(Changes, InChannelModeTheBarStandsAtTheEdgeAndRemovedLinesGoThroughTheChannel) {
  changes.old["u.pas"] = "a\nb\nc\n";
  Make(false);
  PrintUnit("u.pas", "a\nc\nd\n");
  EXPECT_EQ(printer.Grep("rect 0,").size(), 1u);
  EXPECT_EQ(printer.Grep("rect 4,").size(), 1u);
  const std::string trace = printer.trace();
  // The count in the number's field, the text where the lines' text starts.
  EXPECT_NE(trace.find("font \"Courier\" 10 bold\nchannel 0,"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"       -1  \""), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"b\""), std::string::npos) << trace;
}

TEST_F(Changes, AFileThatIsNotComparedPrintsAsWithoutChanges) {
  const std::string text = "unit U;\ninterface\nimplementation\nend.\n";
  Make(true, false, false);
  PrintUnit("u.pas", text);
  const std::string plain = printer.trace();
  printer.ClearTrace();
  changes.not_covered = {"u.pas"};
  Make();
  PrintUnit("u.pas", text);
  EXPECT_EQ(printer.trace(), plain);
}

const char kTwoRoutines[] =
    "unit U;\n"
    "interface\n"
    "procedure A;\n"
    "procedure B;\n"
    "implementation\n"
    "procedure A;\n"
    "begin\n"
    "  Writeln('a');\n"
    "end;\n"
    "\n"
    "procedure B;\n"
    "begin\n"
    "  Writeln('b');\n"
    "end;\n"
    "\n"
    "end.\n";

TEST_F(Changes, OnlyTheRoutinesThatChangedArePrintedWholeAndTheSummaryNamesThem) {
  std::string old_text = kTwoRoutines;
  old_text.replace(old_text.find("'b'"), 3, "'old b'");
  changes.old["u.pas"] = old_text;
  Make(true, true);
  form->CheckBox4.SetChecked(true);  // Summary
  PrintUnit("u.pas", kTwoRoutines);
  // Lines 11 to 15 of B, the removed line above its new form; nothing of A.
  const std::string trace = printer.trace();
  EXPECT_EQ(trace.find("Writeln('a')"), std::string::npos);
  EXPECT_NE(trace.find("\"  Writeln('old b');\""), std::string::npos);
  for (const char* number : {"\"11\"", "\"12\"", "\"13\"", "\"14\"", "\"15\""})
    EXPECT_NE(trace.find(number), std::string::npos) << number;
  EXPECT_EQ(trace.find("text 255,156 \"1\""), std::string::npos);
  // Its heading is one of the implementation part: a bookmark.
  const std::vector<std::string> headings = printer.Navigation("heading");
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_NE(headings[0].find("\"procedure B;\""), std::string::npos) << headings[0];
  // The report is the line buffer's last content.
  std::vector<std::string> report;
  for (int i = 0; i < form->LineBuffer.Count(); ++i) report.emplace_back(form->LineBuffer[i]);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(report.end() - 2, report.end()),
            (std::vector<std::string>{"[ The Changed Routines ]", "11 - procedure B;"}));
}

TEST_F(Changes, ATextFileIsMarkedAsAUnitIs) {
  changes.old["notes.txt"] = "first\nsecond\nthird\n";
  Make();
  form->listing.State.FileName = form->listing.State.DisplayName =
      dir.Write("notes.txt", "first\n2nd\nthird\n");
  form->listing.State.RunningPage = 1;
  form->listing.PrintTextFile();
  EXPECT_EQ(printer.Grep("rect 289,").size(), 1u);
  const std::string trace = printer.trace();
  EXPECT_NE(trace.find("text 325,150 \"second\"\nrect 325,167,421,169"), std::string::npos)
      << trace;
}

TEST_F(Changes, OnlyAUnitsRoutinesAreLeftOutAProjectPrintsWhole) {
  const std::string project = "program P;\nbegin\n  Run;\nend.\n";
  changes.old["P.dpr"] = "program P;\nbegin\nend.\n";
  Make(true, true);
  form->listing.State.FileName = form->listing.State.DisplayName = dir.Write("P.dpr", project);
  form->listing.State.RunningPage = 1;
  form->listing.PrintProject();
  // Its four lines' numbers, and the bar of the one added.
  EXPECT_EQ(printer.Grep("text 265,").size(), 4u);
  EXPECT_EQ(printer.Grep("rect 289,198,").size(), 1u);
  EXPECT_NE(printer.trace().find("[UNIT PAGE 1 OF 1]"), std::string::npos);
}

TEST_F(Changes, AProjectLeavesOutItsUnitsWithoutChangeAndSaysSo) {
  dir.Write("lib/Same.pas", "unit Same;\r\ninterface\r\nimplementation\r\nend.\r\n");
  dir.Write("Other.pas", "unit Other;\ninterface\nimplementation\nend.\n");
  dir.Write("Added.pas", "unit Added;\nend.\n");
  // Only the line ends differ: no change.
  changes.old["Same.pas"] = "unit Same;\ninterface\nimplementation\nend.\n";
  changes.old["Other.pas"] = "unit Other;\ninterface\nuses Same;\nimplementation\nend.\n";
  const std::string project =
      "program P;\nuses\n  Same in 'lib\\Same.pas',\n  Other in 'Other.pas',\n  Added in "
      "'Added.pas';\n"
      "begin\nend.\n";
  changes.old["P.dpr"] = project;
  Make();
  form->listing.State.FileName = form->listing.State.DisplayName = dir.Write("P.dpr", project);
  form->listing.State.RunningPage = 1;
  form->listing.PrintProject();
  const std::vector<std::string> documents = printer.Navigation("document");
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_NE(documents[1].find("\"Other.pas\""), std::string::npos);
  EXPECT_NE(documents[2].find("\"Added.pas\""), std::string::npos);
  const std::vector<std::string> headings = printer.Navigation("heading");
  ASSERT_FALSE(headings.empty());
  // Named as the documents' bookmarks name a file, with "/" between folders.
  EXPECT_NE(headings.front().find("\"lib/Same.pas: unchanged\""), std::string::npos)
      << headings.front();
  // The new unit is all new; of Other a line was removed, none added.
  EXPECT_EQ(printer.Grep("rect 289,").size(), 2u);
}

}  // namespace
}  // namespace qpl::test
