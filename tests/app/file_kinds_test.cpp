/*
 * Holds the table of printable file kinds against what depends on it: the lookup by path, the file
 * chooser's filter, the README and the help file. The middle tests take the names from
 * TForm1::FileKinds(), so a kind added there fails them until the filter and both documents name
 * it too. The last test prints one text under two extensions and compares what the printer
 * recorded.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/dialogs.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// No dot is required, so "xpas" is a pas file, and case is ignored. For "u.pp" the last three
// characters are ".pp", which is why "u.dpp" and the bare "pp" are refused. A trailing space
// counts as a character: "u.pas " ends in "as ".
TEST(FileKinds, KindOfPathTakesTheLastThreeCharacters) {
  struct Case {
    const char* path;
    const char* kind;  // nullptr: refused
  } cases[] = {
      {"P.dpr", "dpr"},        {"P.LPR", "lpr"},   {"Pkg.Dpk", "dpk"},  {"u.pas", "pas"},
      {"u.pp", "pp"},          {"u.PP", "pp"},     {"i.inc", "inc"},    {"t.txt", "txt"},
      {"f.dfm", "dfm"},        {"f.LFM", "lfm"},   {"Main.fmx", "fmx"}, {"xpas", "pas"},
      {"a/b.c/unit.pp", "pp"}, {"u.dpp", nullptr}, {"pp", nullptr},     {"u.p", nullptr},
      {"u.lpi", nullptr},      {"u.lpk", nullptr}, {"u.ppu", nullptr},  {"", nullptr},
      {"u.pas ", nullptr},     {"u.xfm", nullptr}, {"u.text", nullptr},
  };
  for (const Case& c : cases) {
    const TForm1::FileKind* kind = TForm1::KindOfPath(c.path);
    if (!c.kind) {
      EXPECT_EQ(kind, nullptr) << c.path;
    } else {
      // An assertion rather than an expectation, because the next line dereferences the pointer.
      ASSERT_NE(kind, nullptr) << c.path;
      EXPECT_STREQ(kind->name, c.kind) << c.path;
    }
  }
}

// The file chooser offers exactly the kinds the Print command lists.
TEST(FileKinds, TheChooserFilterOffersEveryKindAndNoOther) {
  std::set<std::string> kinds;
  for (const TForm1::FileKind& k : TForm1::FileKinds()) kinds.insert(k.name);
  std::set<std::string> offered;
  const std::string filter = kOpenDialogFilter;
  // Each pass starts searching after the previous "*.", and the extension runs to the first
  // non-letter. "*.pas;*.pp" gives "pas" from 2 to 5, then "pp" from 8. A "*.*" would add an empty
  // name and fail the comparison.
  for (std::size_t at = filter.find("*."); at != std::string::npos; at = filter.find("*.", at)) {
    at += 2;
    std::size_t end = at;
    while (end < filter.size() && std::isalpha(static_cast<unsigned char>(filter[end]))) ++end;
    offered.insert(filter.substr(at, end - at));
  }
  EXPECT_EQ(offered, kinds);
}

// The README's table and the help file's list of kinds name every kind.
TEST(FileKinds, TheReadmeAndTheHelpFileDescribeEveryKind) {
  const std::string readme = ReadFileBytes(QPL_SOURCE_DIR "/README.md");
  const std::string help = ReadFileBytes(QPL_SOURCE_DIR "/help/qpl-32.hlp");
  // If the anchor is gone, find gives npos and substr throws, which fails the test.
  const std::string kinds = help.substr(help.find("<a name=\"kinds\">"));
  // The first cells of the README's table rows.
  std::string first_cells;
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("| `", 0) == 0) first_cells += line.substr(0, line.find(" |", 2)) + "\n";
  for (const TForm1::FileKind& k : TForm1::FileKinds()) {
    const std::string ext = std::string(".") + k.name;
    // The backticks on both sides demand the whole extension, so `.ppu` would not pass for .pp.
    EXPECT_NE(first_cells.find("`" + ext + "`"), std::string::npos)
        << ext << " in the README's table";
    bool in_a_heading = false;
    // Only text between <dt> and </dt> counts; a mention in a description does not.
    for (std::size_t at = kinds.find("<dt>"); at != std::string::npos;
         at = kinds.find("<dt>", at + 1))
      in_a_heading = in_a_heading ||
                     kinds.substr(at, kinds.find("</dt>", at) - at).find(ext) != std::string::npos;
    EXPECT_TRUE(in_a_heading) << ext << " in the help file's kinds";
  }
}

// A .pp file is a unit: its listing is the .pas listing of the same text, page
// header aside.
TEST(FileKinds, AFreePascalUnitPrintsAsAUnit) {
  const std::string text =
      "unit Tools;\n{$mode objfpc}\ninterface\nconst\n  Max = 10;\nprocedure Run;\n"
      "implementation\n// helper\nprocedure Run;\nbegin\n  Writeln('run');\nend;\nend.\n";
  std::vector<std::string> traces;
  for (const char* name : {"Tools.pas", "Tools.pp"}) {
    TempDir dir;
    FormFixture f;
    f.form->CheckBox4.SetChecked(true);
    f.Print(dir.Write(name, text));
    EXPECT_EQ(f.form->Edit1.Text, "Done!") << name;
    EXPECT_EQ(f.printer.documents, 2) << name << ": the listing and its summary";
    std::string trace;  // of the listing, the first document
    for (const auto& line : f.printer.lines()) {
      if (line.find("[UNIT PAGE") == std::string::npos) trace += line + "\n";
      // Tested after the append, so the trace includes its own "enddoc" and nothing of the
      // summary.
      if (line == "enddoc") break;
    }
    traces.push_back(trace);
  }
  EXPECT_EQ(traces[0], traces[1]);
  // Equal traces could both be plain text; bold output shows that the text was styled.
  EXPECT_NE(traces[0].find("bold"), std::string::npos);
}

}  // namespace
}  // namespace qpl::test
