// Host paths are drawn as the file system spells them: a folder named in UTF-8
// reads as UTF-8 in page headers, in a summary's name line and in a table
// report's, whatever the encoding of the file's own text.

#include <gtest/gtest.h>

#include <utime.h>

#include <string>

#include "support/form_fixture.h"
#include "support/table_fixtures.h"

extern "C" {
#include <paradox.h>
}

namespace qpl::test {
namespace {

// "Grüße" in UTF-8, and a name of as many characters that is plain ASCII.
const std::string kUtf8Folder =
    "Gr\xC3\xBC\xC3\x9F"
    "e";
const std::string kAsciiFolder = "Gruxe";

// The trace of a unit (ASCII text) with its summary, then a table report, all
// in folder.
std::string Listings(TempDir& dir, const std::string& folder) {
  FormFixture f;
  f.form->CheckBox4.SetChecked(true);  // Summary
  f.Print(dir.Write(folder + "/Tools.pas",
                    "unit Tools;\ninterface\nprocedure Run;\nimplementation\n"
                    "procedure Run;\nbegin\nend;\nend.\n"));
  const std::string table =
      WriteParadoxTable(dir / (folder + "/CUSTOMER.DB"), {{"Name", pxfAlpha, 30}});
  struct utimbuf times {
    kFixtureFileTime, kFixtureFileTime
  };
  ::utime(table.c_str(), &times);  // the header's date, the same for both folders
  f.form->listing.State.FileName = table;
  f.form->listing.State.DisplayName = table;
  f.form->listing.PrintTableStructure();
  return f.printer.trace();
}

// The trace without the texts drawn: what is left is where each run was drawn.
std::string Positions(const std::string& trace) {
  std::string out;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(start, end - start);
    if (line.rfind("text ", 0) == 0) line = line.substr(0, line.find(' ', 5));
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Measured as UTF-8, the five characters of "Grüße" take the room of "Gruxe":
// every run lies where it lies for "Gruxe", the centred headers and the runs
// after the names included. Drawn as Windows-1252, the seven bytes would be
// seven characters and move everything after them.
TEST(HostNames, AUtf8FolderNameReadsAsUtf8InHeadersSummariesAndTableReports) {
  TempDir dir;
  const std::string utf8 = Listings(dir, kUtf8Folder);
  for (const char* name : {"Tools.pas", "CUSTOMER.DB"}) {
    std::string header;
    AppendQuoted(header, UpperCase(dir / (kUtf8Folder + "/" + name)));
    EXPECT_NE(utf8.find(header.substr(1, header.size() - 2)), std::string::npos)
        << name << " in a page header";
  }
  EXPECT_EQ(Positions(utf8), Positions(Listings(dir, kAsciiFolder)));
}

}  // namespace
}  // namespace qpl::test
