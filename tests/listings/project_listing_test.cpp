/*
 * Runs whole projects through the form's print command and checks the outcome on a recording
 * printer and in the form's own state. A test writes a small source tree into a temporary folder,
 * prints its .dpr, .lpr or .dpk, then compares page headers, document counts, the unit list or the
 * navigation trace with what the project text should yield. A .dpr is read line by line for IN and
 * a quoted name, while .lpr and .dpk files have their clauses read, bare names included. The print
 * command changes the process's current folder, so the shared fixture notes it first and restores
 * it last.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

using Lines = std::vector<std::string>;

// The file chooser makes the project's folder current; this puts the test's own
// folder back afterwards.
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : saved_(GetDir()) {}
  // The result of chdir is dropped on purpose, since a destructor has no good way to report it.
  ~CurrentFolderGuard() { (void)::chdir(saved_.c_str()); }
  // A copy would restore the same folder a second time, at whatever moment it happened to be
  // destroyed.
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  std::string saved_;
};

// The page headers of a trace, in order, without the file dates.
Lines Headers(const RecordingPrinter& p) {
  // A header line in the trace ends in a quoted text such as "[UNIT PAGE 1 OF 1] [MAIN.PAS - date]
  // [RUNNING PAGE #2]". Names keep the trace's quoting, so a backslash in a path shows up doubled
  // in the expected values.
  Lines out;
  for (const auto& l : p.Grep("text ")) {
    const std::size_t at = l.find("\"[UNIT PAGE");
    if (at == std::string::npos) continue;
    // Skips the opening quote at position at and drops the closing one at the end of the line,
    // hence two characters less than the rest.
    std::string h = l.substr(at + 1, l.size() - at - 2);
    const std::size_t dash = h.find(" - ");
    const std::size_t close = h.find("] [RUNNING");
    // Cuts from the dash up to the bracket that closes the name, leaving "[MAIN.PAS] [RUNNING PAGE
    // #2]". The first " - " is taken for the start of the date, so a test's file name must not
    // contain one. A header without a date passes unchanged.
    if (dash != std::string::npos && close != std::string::npos) h.erase(dash, close - dash);
    out.push_back(h);
  }
  return out;
}

std::string Project(const Lines& uses) {
  std::string s = "program Demo;\n\nuses\n  Forms,\n";
  for (const auto& u : uses) s += "  " + u + ",\n";
  s += "  Last;\n\nbegin\n  Application.Initialize;\n  Application.Run;\nend.\n";
  return s;
}

// Members are built from top to bottom and destroyed in reverse. So folder must stay first: it
// notes the current folder before a print can change it, and puts it back after the form and the
// temporary folder are gone.
struct ProjectFixture {
  ProjectFixture() { f.open_dialog.change_folder = true; }
  CurrentFolderGuard folder;
  TempDir dir;
  FormFixture f;
  // Bound to the form that f owns, so it has to be declared after f.
  TForm1& form = *f.form;
};

// The table pins the rules for one line: IN must be a whole word in any case, with blanks or tabs
// around it, outside comments and quoted text, and followed by a closed quote. A line gives at
// most one name, the first, so "Main in 'Main.pas', Tools in 'Tools.pas'" adds just Main.pas. An
// empty pair of quotes still adds an empty name.
TEST(ExtractUnitName, TakesTheQuotedNameAfterTheWordInOutsideComments) {
  struct Case {
    std::string line;
    Lines added;
  } cases[] = {
      {"  Main in 'Main.pas' {MainForm},", {"Main.pas"}},
      {"  Tools in '..\\lib\\Tools.pas',", {"..\\lib\\Tools.pas"}},
      {"(*  Old in 'Old.pas', *)", {}},
      {"  Old in 'Old.pas', (* was Older *)", {"Old.pas"}},
      {"{  Old in 'Old.pas', }", {}},
      {"// Old in 'Old.pas',", {}},
      {"{ Old } Main in 'Main.pas',", {"Main.pas"}},
      {"{ %TogetherDiagram 'ModelSupport_MeetingOrganizer\\default.txaPackage' }", {}},
      {"uses Forms, Main in 'Main.pas', Tools in 'Tools.pas';", {"Main.pas"}},
      {"Application.Title := 'Inventory';", {}},
      {"  Main.Caption := 'in'; Tools in 'Tools.pas',", {"Tools.pas"}},
      {"  Main in", {}},
      {"  Main\tin\t'Main.pas',", {"Main.pas"}},
      {"  Main_in 'Main.pas',", {}},
      {"  MAIN IN 'Main.pas',", {"Main.pas"}},
      {"  Caption := 'Title';", {}},
      {"Application.Initialize;", {}},
      {"  Main in 'Main.pas", {}},
      {"  X in '',", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FormFixture f;
    // An entry already in the list shows that the call appends and does not start the list afresh.
    f.form->UnitList.Add("Earlier.pas");
    // A valid naming on the line before the current one: if the call read more than the line at
    // LineIndex, Other.pas would turn up in the result.
    f.form->LineBuffer.Add("  Other in 'Other.pas',");
    f.form->LineBuffer.Add(c.line);
    f.form->State.LineIndex = 1;
    f.form->ExtractUnitName();
    Lines expected = {"Earlier.pas"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(f.form->UnitList.Items(), expected);
  }
}

// The names in the project differ from the files on disk in case and use backslashes and "..", so
// a plain open of the written name would fail on a case-sensitive file system.
TEST(ProjectListing, FindsUnitsByWindowsPathsInAnyCase) {
  ProjectFixture p;
  p.dir.Write("app/main.pas", "unit Main;\ninterface\nimplementation\nend.\n");
  p.dir.Write("lib/Tools.pas", "unit Tools;\nend.\n");
  p.dir.Write("Shared/Common.pas", "unit Common;\nend.\n");
  const std::string dpr = p.dir.Write(
      "app/Demo.dpr", Project({"Main in 'Main.PAS' {Form1}", "Tools in '..\\lib\\Tools.pas'",
                               "Common in '..\\SHARED\\common.pas'"}));
  p.f.Print(dpr);

  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  // The gauge is back at zero once the command has ended.
  EXPECT_EQ(p.form.Gauge1.Progress(), 0);
  // One document for the project and one for each of its three units.
  EXPECT_EQ(p.f.printer.documents, 4);
  // Units are shown by their names as the project writes them.
  EXPECT_EQ(Headers(p.f.printer),
            (Lines{"[UNIT PAGE 1 OF 1] [" + UpperCase(dpr) + "] [RUNNING PAGE #1]",
                   "[UNIT PAGE 1 OF 1] [MAIN.PAS] [RUNNING PAGE #2]",
                   "[UNIT PAGE 1 OF 1] [..\\\\LIB\\\\TOOLS.PAS] [RUNNING PAGE #3]",
                   "[UNIT PAGE 1 OF 1] [..\\\\SHARED\\\\COMMON.PAS] [RUNNING PAGE #4]"}));
  // The list keeps the spelling of the project text, not the path that was found on disk.
  EXPECT_EQ(p.form.UnitList.Items(),
            (Lines{"Main.PAS", "..\\lib\\Tools.pas", "..\\SHARED\\common.pas"}));
  // The index ends one past the last unit, 3 for units 0 to 2.
  EXPECT_EQ(p.form.State.UnitIndex, 3);
  // The units' own text was printed, not the project's again.
  EXPECT_EQ(p.f.printer.Grep("text 325,94 \"unit\"").size(), 3u);
}

TEST(ProjectListing, PagesRunOnAcrossProjectUnitsAndSummaries) {
  ProjectFixture p;
  p.form.CheckBox4.SetChecked(true);
  p.form.CheckBox3.SetChecked(false);
  // Five lines here, sixty of filler and the closing "end." make the 66 lines that spill onto a
  // second page.
  std::string big = "unit Big;\ninterface\nconst\n  Max = 10;\nimplementation\n";
  for (int i = 0; i < 60; ++i) big += "// filler\n";
  big += "end.\n";
  p.dir.Write("Big.pas", big);                                          // 66 lines: 2 pages
  p.dir.Write("Small.pas", "unit Small;\nvar\n  X: Integer;\nend.\n");  // 4 lines
  const std::string dpr =
      p.dir.Write("P.dpr", Project({"Big in 'Big.pas'", "Small in 'Small.pas'"}));
  p.f.Print(dpr);

  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(p.f.printer.documents, 5);
  // The unit page starts again at 1 for each document, summaries included, while the running page
  // counts on through the whole command: 1 for the project, 2 for Big, 1 for its summary, 1 for
  // Small and 1 for its summary give 6.
  EXPECT_EQ(Headers(p.f.printer),
            (Lines{"[UNIT PAGE 1 OF 1] [" + UpperCase(dpr) + "] [RUNNING PAGE #1]",
                   "[UNIT PAGE 1 OF 2] [BIG.PAS] [RUNNING PAGE #2]",
                   "[UNIT PAGE 2 OF 2] [BIG.PAS] [RUNNING PAGE #3]",
                   "[UNIT PAGE 1 OF 1] [SUMMARY] [RUNNING PAGE #4]",
                   "[UNIT PAGE 1 OF 1] [SMALL.PAS] [RUNNING PAGE #5]",
                   "[UNIT PAGE 1 OF 1] [SUMMARY] [RUNNING PAGE #6]"}));
  // The last summary is Small's alone: Big's constant is not carried into it.
  EXPECT_EQ(p.form.LineBuffer.Items(),
            (Lines{"SUMMARY of ", "Small.pas", " ", "Total Page  :1", "Total Lines :4", " ", " ",
                   " ", "[ The Variable List ]", "2 - var", "  X: Integer;", " "}));
}

TEST(ProjectListing, PassesOverNamesThatLeadToNoFile) {
  ProjectFixture p;
  p.dir.Write("Real.pas", "unit Real;\nend.\n");
  // Written so that "sub" exists as a folder: the name then leads to something on disk that is
  // still not a file to print.
  p.dir.Write("sub/Nested.pas", "unit Nested;\nend.\n");
  // Four ways to lead nowhere: a missing file, an empty name, a folder, and a drive path whose
  // last part matches a file beside the project. That last one must not be cut down to Real.pas
  // and found that way.
  std::string text = Project({"Gone in 'Gone.pas'", "X in ''", "Dir in 'sub'",
                              "Far in 'C:\\Src\\Real.pas'", "Real in 'Real.pas'"});
  // Quoted text without IN before it, so it must not reach the unit list.
  text += "Application.Title := 'Inventory';\n";
  const std::string dpr = p.dir.Write("P.dpr", text);
  p.f.Print(dpr);

  // Names without a file do not stop the command, which still runs to its normal end.
  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(p.f.printer.documents, 2);
  auto headers = Headers(p.f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1], "[UNIT PAGE 1 OF 1] [REAL.PAS] [RUNNING PAGE #2]");
  // Names that led nowhere stay in the list; they are passed over when their turn to print comes,
  // not when they are read.
  EXPECT_EQ(p.form.UnitList.Items(),
            (Lines{"Gone.pas", "", "sub", "C:\\Src\\Real.pas", "Real.pas"}));
}

TEST(ProjectListing, NamesInCommentsArePrintedAsTextNotAsUnits) {
  ProjectFixture p;
  p.dir.Write("Main.pas", "unit Main;\nend.\n");
  // Old.pas and the package file below really exist, so a name wrongly taken from a comment would
  // show as an extra document instead of being passed over unseen. The comment around Old opens on
  // an earlier line, so the scan has to remember it from line to line.
  p.dir.Write("Old.pas", "unit Old;\nend.\n");
  p.dir.Write("ModelSupport_MeetingOrganizer/default.txaPackage", "<model/>\n");
  const std::string dpr =
      p.dir.Write("Meeting.dpr",
                  "program Meeting;\n"
                  "{ %TogetherDiagram 'ModelSupport_MeetingOrganizer\\default.txaPackage' }\n"
                  "uses\n"
                  "  Main in 'Main.pas' {MainForm},\n"
                  "  (* taken out:\n"
                  "  Old in 'Old.pas',\n"
                  "  *)\n"
                  "  Forms;\n"
                  "begin\nend.\n");
  p.f.Print(dpr);

  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(p.form.UnitList.Items(), (Lines{"Main.pas"}));
  auto headers = Headers(p.f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1], "[UNIT PAGE 1 OF 1] [MAIN.PAS] [RUNNING PAGE #2]");
}

TEST(ProjectListing, PrintsEachNamingOnceAndNeverLoops) {
  ProjectFixture p;
  // Units that name each other, in the way a project does.
  p.dir.Write("A.pas", "unit A;\nuses\n  B in 'B.pas';\nend.\n");
  // A and B name each other, but the names come from the project alone: following a unit's own
  // uses clause would add entries to the list and could go round without end.
  p.dir.Write("B.pas", "unit B;\nuses\n  A in 'A.pas';\nend.\n");
  const std::string dpr = p.dir.Write(
      "Self.dpr", Project({"Self in 'Self.dpr'", "A in 'A.pas'", "B in 'B.pas'", "A in 'a.PAS'"}));
  p.f.Print(dpr);

  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  // The project, then its four namings: itself as a unit, A, B, and A again as 'a.PAS'. Two
  // spellings of one file are not merged.
  EXPECT_EQ(p.f.printer.documents, 5);
  auto headers = Headers(p.f.printer);
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_NE(headers[1].find("[SELF.DPR]"), std::string::npos);
  EXPECT_NE(headers[2].find("[A.PAS]"), std::string::npos);
  EXPECT_NE(headers[3].find("[B.PAS]"), std::string::npos);
  EXPECT_NE(headers[4].find("[A.PAS]"), std::string::npos);
  EXPECT_EQ(p.form.UnitList.Items(), (Lines{"Self.dpr", "A.pas", "B.pas", "a.PAS"}));
}

// The names of the printed files, in order, from the first page header of each.
Lines PrintedNames(const RecordingPrinter& printer) {
  Lines names;
  for (const auto& h : Headers(printer)) {
    // The blank after the 1 matters: without it pages 10 to 19 of a long unit would count as first
    // pages too.
    if (h.rfind("[UNIT PAGE 1 ", 0) != 0) continue;
    // Skips the "] [" between page count and name, so "[UNIT PAGE 1 OF 2] [BIG.PAS] [RUNNING PAGE
    // #2]" gives BIG.PAS.
    const std::size_t open = h.find("] [") + 3;
    names.push_back(h.substr(open, h.find(']', open) - open));
  }
  return names;
}

// The clause is read past compiler directives, both kinds of comment and line breaks, up to its
// semicolon. A bare name is matched in any case, with .pas tried before .pp and a folder of that
// name passed over.
TEST(LazarusProject, PrintsTheUnitsItsUsesClauseNamesInOrder) {
  ProjectFixture p;
  p.dir.Write("unit1.pas", "unit Unit1;\nend.\n");
  p.dir.Write("Helpers.PP", "unit Helpers;\nend.\n");
  p.dir.Write("Both.pas", "unit Both;\nend.\n");
  p.dir.Write("Both.pp", "unit Both;\nend.\n");  // .pas comes first
  p.dir.Write("Folder.pas/x", "");               // a folder, no unit
  p.dir.Write("Folder.pp", "unit Folder;\nend.\n");
  p.dir.Write("lib/Tools.pas", "unit Tools;\nend.\n");
  p.dir.Write("sub/Deep.pas", "unit Deep;\nend.\n");  // not beside the project
  const std::string lpr =
      p.dir.Write("Demo.lpr",
                  "program Demo;\n\n{$mode objfpc}{$H+}\n\nuses\n"
                  "  {$IFDEF UNIX}{$IFDEF UseCThreads}\n  cthreads,\n  {$ENDIF}{$ENDIF}\n"
                  "  Interfaces, // this includes the LCL widgetset\n"
                  "  Forms, UNIT1 { Form1 },\n"
                  "  (* a helper *) helpers,\n"
                  "  Tools in 'lib\\Tools.pas',\n"
                  "  Gone in 'Gone.pas',\n"
                  "  both, Folder, Deep,\n"
                  "  Unit1\n  ;\n\n{$R *.res}\n\nbegin\n  Application.Run;\nend.\n");
  p.f.Print(lpr);

  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  // Bare names are headed by the file name found; paths as the project writes them.
  EXPECT_EQ(PrintedNames(p.f.printer),
            (Lines{UpperCase(lpr), "UNIT1.PAS", "HELPERS.PP", "LIB\\\\TOOLS.PAS", "BOTH.PAS",
                   "FOLDER.PP", "UNIT1.PAS"}));
  // The project and six units. Unit1 is named twice and so printed twice, while Gone.pas has no
  // file.
  EXPECT_EQ(p.f.printer.documents, 7);
  // A bare name enters the list as the full path found, and not at all when nothing is found, as
  // with Forms or Deep. A quoted path enters as written even without a file, as Gone.pas does.
  EXPECT_EQ(p.form.UnitList.Items(),
            (Lines{p.dir / "unit1.pas", p.dir / "Helpers.PP", "lib\\Tools.pas", "Gone.pas",
                   p.dir / "Both.pas", p.dir / "Folder.pp", p.dir / "unit1.pas"}));
}

// A bare name not beside the program is looked for in the folders its Lazarus
// project file adds to the search path, in their order; beside the program
// comes first. Without a project file those units are not found.
TEST(LazarusProject, FindsUnitsInTheSearchPathOfItsProjectFile) {
  for (const bool with_lpi : {true, false}) {
    SCOPED_TRACE(with_lpi ? "with demo.LPI" : "without a project file");
    ProjectFixture p;
    p.dir.Write("app/Main.pas", "unit Main;\nend.\n");
    p.dir.Write("app/src/main.pas", "unit Main;\nend.\n");  // beside the program comes first
    p.dir.Write("app/src/Engine.pp", "unit Engine;\nend.\n");
    p.dir.Write("shared/Common.pas", "unit Common;\nend.\n");
    // The order of folders outweighs that of extensions: Engine.pp in src is taken although
    // release offers an Engine.pas.
    p.dir.Write("app/release/Engine.pas", "unit Engine;\nend.\n");  // after src in the path
    p.dir.Write("app/extra/Third.pas", "unit Third;\nend.\n");
    // The project file differs from Demo.lpr in case and is still matched. Its search paths come
    // from both a build mode and the general options; the entry with the $(LazarusDir) macro finds
    // nothing here and must not keep EXTRA after it from being searched.
    if (with_lpi)
      p.dir.Write("app/demo.LPI",
                  "<?xml version=\"1.0\"?>\n<CONFIG>\n  <ProjectOptions>\n"
                  "    <BuildModes>\n      <Item2 Name=\"Release\">\n        <CompilerOptions>\n"
                  "          <SearchPaths>\n"
                  "            <OtherUnitFiles Value=\"src;release\"/>\n"
                  "          </SearchPaths>\n        </CompilerOptions>\n      </Item2>\n"
                  "    </BuildModes>\n  </ProjectOptions>\n  <CompilerOptions>\n"
                  "    <SearchPaths>\n"
                  "      <OtherUnitFiles Value=\"..\\shared;$(LazarusDir)\\lcl;EXTRA\"/>\n"
                  "    </SearchPaths>\n  </CompilerOptions>\n</CONFIG>\n");
    const std::string lpr = p.dir.Write(
        "app/Demo.lpr",
        "program Demo;\nuses\n  Interfaces, Forms, Main, Engine, Common, Third;\nbegin\nend.\n");
    p.f.Print(lpr);
    EXPECT_EQ(p.form.Edit1.Text, "Done!");
    const std::string app = p.dir / "app";
    if (with_lpi) {
      // The path "..\shared" counts from the project's folder and comes out with its ".."
      // resolved, and EXTRA comes out in the spelling on disk.
      EXPECT_EQ(p.form.UnitList.Items(),
                (Lines{app + "/Main.pas", app + "/src/Engine.pp", p.dir / "shared/Common.pas",
                       app + "/extra/Third.pas"}));
      EXPECT_EQ(PrintedNames(p.f.printer),
                (Lines{UpperCase(lpr), "MAIN.PAS", "ENGINE.PP", "COMMON.PAS", "THIRD.PAS"}));
    } else {
      EXPECT_EQ(p.form.UnitList.Items(), Lines{app + "/Main.pas"});
    }
  }
}

TEST(LazarusProject, TheDprRuleStaysLineBased) {
  // The same text as a .dpr: only lines with IN and quotes name units.
  ProjectFixture p;
  p.dir.Write("unit1.pas", "unit Unit1;\nend.\n");
  p.dir.Write("Tools.pas", "unit Tools;\nend.\n");
  const std::string text =
      "program Demo;\nuses\n  Forms, Unit1,\n  Tools in 'Tools.pas';\nbegin\nend.\n";
  p.f.Print(p.dir.Write("Demo.dpr", text));
  EXPECT_EQ(p.form.UnitList.Items(), (Lines{"Tools.pas"}));
  // The same form prints again, and the list then holds this run's names alone: a new command does
  // not add to the names of the one before.
  p.f.Print(p.dir.Write("Demo.lpr", text));
  EXPECT_EQ(p.form.UnitList.Items(), (Lines{p.dir / "unit1.pas", "Tools.pas"}));
}

// Each clause is broken or odd in one way, and the command must still reach its end. Without a
// semicolon the names up to the end are still found; an open comment swallows what follows it,
// Unit2 included; and a project that names itself is printed once more as a unit without its
// clause being followed again.
TEST(LazarusProject, BadClausesEndWithoutALoop) {
  struct Case {
    const char* what;
    std::string uses;
    Lines printed;  // after the project
  } cases[] = {
      {"no ';'", "uses Unit1, Unit2\n", {"UNIT1.PAS", "UNIT2.PAS"}},
      {"a comment that never closes", "uses Unit1, { Unit2;\n", {"UNIT1.PAS"}},
      {"the project naming itself", "uses Demo in 'Demo.lpr', Unit1;\n", {"DEMO.LPR", "UNIT1.PAS"}},
      {"a path outside the project, as the project rule has it",
       "uses Outside in '..\\outside\\Outside.pas';\n",
       {"..\\\\OUTSIDE\\\\OUTSIDE.PAS"}},
      {"a path that is a folder", "uses Sub in 'sub';\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectFixture p;
    p.dir.Write("proj/Unit1.pas", "unit Unit1;\nend.\n");
    p.dir.Write("proj/Unit2.pas", "unit Unit2;\nend.\n");
    // The empty file is there to make "sub" a folder.
    p.dir.Write("proj/sub/x.pas", "");
    p.dir.Write("outside/Outside.pas", "unit Outside;\nend.\n");
    p.f.Print(p.dir.Write("proj/Demo.lpr", "program Demo;\n" + c.uses + "begin\nend.\n"));
    EXPECT_EQ(p.form.Edit1.Text, "Done!");
    Lines names = PrintedNames(p.f.printer);
    ASSERT_FALSE(names.empty());
    // The first name is the project itself, which the table leaves out. The check above keeps this
    // from erasing out of an empty list.
    names.erase(names.begin());
    EXPECT_EQ(names, c.printed);
  }
}

TEST(LazarusProject, AThousandNamesArePrintedOncePerNaming) {
  ProjectFixture p;
  p.dir.Write("U.pas", "unit U;\nend.\n");
  std::string uses = "program Many;\nuses\n";
  // None of these has a file, so as bare names they leave no entry behind, and the list ends with
  // just the two spellings of U.
  for (int i = 0; i < 1000; ++i) uses += "  Missing" + std::to_string(i) + ",\n";
  uses += "  U, u;\nbegin\nend.\n";
  p.f.Print(p.dir.Write("Many.lpr", uses));
  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(p.form.UnitList.Items(), (Lines{p.dir / "U.pas", p.dir / "U.pas"}));
  EXPECT_EQ(p.f.printer.documents, 3);
}

// Units come from the contains clause alone. The file rtl.pas lies beside the package so that
// reading requires as well would print it, and the quoted text in the DESCRIPTION directive must
// not pass for a name.
TEST(Package, PrintsTheUnitsOfItsContainsClause) {
  ProjectFixture p;
  p.dir.Write("PkgMain.pas", "unit PkgMain;\nend.\n");
  p.dir.Write("sub/PkgExtra.pas", "unit PkgExtra;\nend.\n");
  p.dir.Write("rtl.pas", "unit rtl;\nend.\n");  // a required package, no unit of it
  p.dir.Write("pkgbare.pas", "unit PkgBare;\nend.\n");
  const std::string dpk = p.dir.Write(
      "Pkg.dpk",
      "package Pkg;\n\n{$R *.res}\n{$DESCRIPTION 'Demo package'}\n\nrequires\n  rtl,\n"
      "  vcl;\n\ncontains\n  PkgMain in 'PkgMain.pas',\n  PkgExtra in 'sub\\PkgExtra.pas',\n"
      "  PkgBare;\n\nend.\n");
  p.f.Print(dpk);
  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(PrintedNames(p.f.printer),
            (Lines{UpperCase(dpk), "PKGMAIN.PAS", "SUB\\\\PKGEXTRA.PAS", "PKGBARE.PAS"}));
}

// The "top,right,bottom" of a link's box on the page's text line (counted from 1),
// as the navigation trace gives them after its left: the lines start at 94.
std::string LineBox(int line) {
  const int top = 94 + (line - 1) * LinePitch;
  return std::to_string(top) + ",2400," + std::to_string(top + LinePitch);
}

// The outline of the command: the project, its units, their summaries; each line
// of the project that names a unit linked to the place at the top of that unit's
// first page, which a name that leads to no file never gets.
TEST(ProjectListing, TellsThePrinterTheShapeOfTheCommandAndWhereItsLinksLead) {
  ProjectFixture p;
  p.form.CheckBox4.SetChecked(true);
  std::string big = "unit Big;\ninterface\nimplementation\n\nprocedure Alpha;\n";
  for (int i = 6; i < 65; ++i) big += "// x\n";
  big += "procedure Beta;\nbegin\nend;\nend.\n";
  p.dir.Write("Big.pas", big);
  p.dir.Write("Small.pas", "unit Small;\nend.\n");
  const std::string dpr = p.dir.Write(
      "P.dpr", Project({"Big in 'Big.pas'", "Gone in 'Gone.pas'", "Small in 'Small.pas'"}));
  p.f.Print(dpr);

  ASSERT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(
      p.f.printer.navigation,
      (Lines{
          "command \"P.dpr\" \"Listing of " + dpr + "\" \"QPL 32bit Version 1.0\" 1700000000",
          "document 1 project \"P.dpr\"", "link 1/1 300," + LineBox(5) + " \"unit 0\"",
          "link 1/1 300," + LineBox(6) + " \"unit 1\"",
          "link 1/1 300," + LineBox(7) + " \"unit 2\"", "document 2 unit \"Big.pas\"",
          "anchor 2/1 0 \"unit 0\"", "heading 2/1 302 \"procedure Alpha;\" \"listing 1 line 5\"",
          "heading 2/2 458 \"procedure Beta;\" \"listing 1 line 65\"",
          "document 3 summary \"summary\"", "link 3/1 300," + LineBox(11) + " \"listing 1 line 5\"",
          "link 3/1 300," + LineBox(12) + " \"listing 1 line 65\"", "document 4 unit \"Small.pas\"",
          "anchor 4/1 0 \"unit 2\"", "document 5 summary \"summary\""}));
}

// A Lazarus program's clause links the line of each unit found, the first one
// where a line names several; the libraries' names link nowhere.
TEST(LazarusProject, LinksEachLineThatNamesAUnitFound) {
  ProjectFixture p;
  p.dir.Write("unit1.pas", "unit Unit1;\nend.\n");
  p.dir.Write("unit2.pas", "unit Unit2;\nend.\n");
  p.dir.Write("Tools.pas", "unit Tools;\nend.\n");
  const std::string lpr = p.dir.Write("P.lpr",
                                      "program P;\nuses\n  Interfaces, Forms,\n  Unit1, Unit2,\n  "
                                      "Tools in 'Tools.pas';\nbegin\nend.\n");
  p.f.Print(lpr);
  ASSERT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(
      p.f.printer.navigation,
      (Lines{"command \"P.lpr\" \"Listing of " + lpr + "\" \"QPL 32bit Version 1.0\" 1700000000",
             "document 1 project \"P.lpr\"", "link 1/1 300," + LineBox(4) + " \"unit 0\"",
             "link 1/1 300," + LineBox(5) + " \"unit 2\"", "document 2 unit \"unit1.pas\"",
             "anchor 2/1 0 \"unit 0\"", "document 3 unit \"unit2.pas\"", "anchor 3/1 0 \"unit 1\"",
             "document 4 unit \"Tools.pas\"", "anchor 4/1 0 \"unit 2\""}));
}

TEST(ProjectListing, AnEmptyProjectPrintsOnePageAndNoUnit) {
  ProjectFixture p;
  // A text without a single line still makes a document with one page.
  p.f.Print(p.dir.Write("Empty.dpr", ""));
  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(p.f.printer.documents, 1);
  auto headers = Headers(p.f.printer);
  ASSERT_EQ(headers.size(), 1u);
  // Compares the start alone, since the rest of the header holds the temporary path.
  EXPECT_EQ(headers[0].rfind("[UNIT PAGE 1 OF 1]", 0), 0u);
  EXPECT_TRUE(p.form.UnitList.Empty());
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// The bundled example: a project whose units sit beside it and in a sibling folder
// named by a backslash path, each followed by its summary.
TEST(ProjectListing, PrintsTheDemoProjectWhole) {
  ProjectFixture p;
  p.form.CheckBox4.SetChecked(true);
  // The example is read where it lies in the source tree, not from the temporary folder, so
  // nothing here may write beside it.
  p.f.Print(std::string(QPL_SOURCE_DIR) + "/examples/demo/app/Demo.dpr");

  EXPECT_EQ(p.form.Edit1.Text, "Done!");
  EXPECT_EQ(p.form.UnitList.Items(), (Lines{"..\\lib\\Tools.pas", "Main.pas"}));
  Lines names;
  for (const auto& h : Headers(p.f.printer)) {
    const std::size_t open = h.find("] [") + 3;
    std::string name = h.substr(open, h.find(']', open) - open);
    // Pages in a row under one name count once, whatever their number. Two summaries are still
    // told apart because a unit's pages lie between them.
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  // The project, then Tools and Main, each with its summary. The project gets none of its own.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[1], "..\\\\LIB\\\\TOOLS.PAS");
  EXPECT_EQ(names[2], "SUMMARY");
  EXPECT_EQ(names[3], "MAIN.PAS");
  EXPECT_EQ(names[4], "SUMMARY");
  // The main unit, printed last, ends the command well; its summary has something
  // in each of its four lists.
  const Lines& report = p.form.LineBuffer.Items();
  // The buffer still holds the last summary printed, whose second line is the unit's name; the
  // size is checked first because that line is read by index.
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[1], "Main.pas");
  for (const char* section : {"[ The Constant List ]", "[ The Record List ]",
                              "[ The Variable List ]", "[ The Procedure List ]"})
    EXPECT_NE(std::find(report.begin(), report.end(), section), report.end()) << section;
}

}  // namespace
}  // namespace qpl::test
