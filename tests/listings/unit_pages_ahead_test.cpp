// A long unit's pages laid out on worker threads: whatever the number of
// workers, qpl-print writes the same PDF, byte for byte, the same messages, and
// ends with the same status as when the lines are printed where they are read.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "listings/listings.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/workers_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// A unit long enough for many runs of pages, with what a run's start may cut:
// lines that wrap (so that not every page starts with a line of its own),
// lines longer than a line is read, routine headings (some at a page's start,
// some with their names on the lines below), comments of both kinds and
// directives over several lines, the implementation part starting in the
// second run, declarations for the summary. With nested, comments nest from a
// directive well past the first run on (Free Pascal's objfpc mode), and some
// stay open over many lines, a comment inside.
std::string LongUnit(const std::string& text, int lines, bool nested = false) {
  std::string s =
      "unit Long;\r\n\r\ninterface\r\n\r\nconst\r\n  Limit = 3;\r\nvar\r\n"
      "  Count: Integer;\r\n\r\n";
  for (int i = 0; i < lines; ++i) {
    if (i == 700) s += "implementation\r\n\r\n";
    if (i % 19 == 0) s += "procedure Step" + std::to_string(i) + "(A: Integer);\r\nbegin\r\n";
    // A heading whose name stands on the lines below, which its bookmark takes in.
    if (i % 19 == 9)
      s += "end;\r\nclass procedure\r\n\r\n  TSplit.Step" + std::to_string(i) + ";\r\nbegin\r\n";
    if (i % 23 == 0) s += "  { a comment\r\n    that goes on " + text + "\r\n  }\r\n";
    if (i % 37 == 0) s += "  (* another,\r\n    over lines *) {$IFDEF X\r\n  } Count := 0;\r\n";
    if (i % 31 == 0)
      s += "  Writeln('" + text + " " + std::string(static_cast<std::size_t>(60 + i % 170), 'w') +
           "');\r\n";
    // Longer than a line is read: cut where it is read.
    if (i % 1000 == 500) s += "  // " + text + std::string(5000, 'x') + "\r\n";
    s += "  Count := Count + " + std::to_string(i) + "; // " + text + "\r\n";
    if (i % 19 == 18) s += "end;\r\n\r\n";
    if (nested && i == 1500) s += "{$mode objfpc}\r\n";
    if (nested && i > 1500 && i % 41 == 0) {
      s += "  { outer\r\n    { inner } procedure Hidden;\r\n";
      for (int k = 0; k < i % 90; ++k) s += "    still outer " + std::to_string(k) + "\r\n";
      s += "  } Count := 1;\r\n";
    }
  }
  return s + "end;\r\n\r\nend.\r\n";
}

struct UnitPagesAhead : WorkersFixture {
  void SetUp() override { dir.Write("THEQPL32.INI", ""); }
};

TEST_F(UnitPagesAhead, ALongUnitIsTheSameWithAnyWorkers) {
  dir.Write("Long.pas", LongUnit("caf\xE9 \x80", 5000));
  dir.Write("LongUtf8.pas", LongUnit("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", 1500));
  dir.Write("Nested.pas", LongUnit("caf\xE9", 5000, true));
  const std::vector<std::string> options[] = {
      {"--boxed", "--numbered", "--summary", "Long.pas"},
      // Without a summary, the runs' styling states come from the state alone.
      {"--boxed", "--numbered", "--no-summary", "Long.pas"},
      {"--boxed", "--numbered", "--no-summary", "Nested.pas"},
      {"--boxed", "--numbered", "--summary", "Nested.pas"},
      {"--boxed", "--no-numbered", "--no-summary", "--pages", "3-9,40-", "Long.pas"},
      {"--boxed", "--numbered", "--summary", "--font", "mono", "Long.pas"},
      {"--no-boxed", "--numbered", "--summary", "Long.pas"},
      {"--boxed", "--numbered", "--summary", "LongUtf8.pas"},
  };
  for (const std::vector<std::string>& args : options) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ExpectTheSameWithAnyWorkers(args);
  }
}

// Too long to be held whole, the unit is read again as its runs are noted.
TEST_F(UnitPagesAhead, AUnitReadAsItIsPrintedIsTheSameWithWorkers) {
  std::string unit = LongUnit("caf\xE9", 1000);
  unit.resize(unit.size() - std::string("end.\r\n").size());
  for (int i = 0; unit.size() <= Listings::kStreamBytes; ++i)
    unit += "  Writeln('" + std::to_string(i) + " " + std::string(100, 'x') + "');\r\n";
  dir.Write("Huge.pas", unit + "end.\r\n");
  ExpectTheSameWithAnyWorkers({"--boxed", "--numbered", "--summary", "Huge.pas"}, 0, {3});
}

}  // namespace
}  // namespace qpl::test
