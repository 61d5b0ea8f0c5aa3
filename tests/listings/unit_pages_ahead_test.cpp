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

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// A unit long enough for many runs of pages, with what a run's start may cut:
// lines that wrap (so that not every page starts with a line of its own),
// routine headings (some at a page's start, some with their names on the lines
// below), comments of both kinds and
// directives over several lines, the implementation part starting in the
// second run, declarations for the summary.
std::string LongUnit(const std::string& text, int lines) {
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
    s += "  Count := Count + " + std::to_string(i) + "; // " + text + "\r\n";
    if (i % 19 == 18) s += "end;\r\n\r\n";
  }
  return s + "end;\r\n\r\nend.\r\n";
}

struct UnitPagesAhead : testing::Test {
  TempDir dir;

  void SetUp() override { dir.Write("THEQPL32.INI", ""); }

  // Runs qpl-print with that many workers into out-<workers>.pdf.
  RunResult Print(int workers, std::vector<std::string> args) {
    const std::string out = "out-" + std::to_string(workers) + ".pdf";
    args.insert(args.begin(), {"--settings", dir / "THEQPL32.INI", "-o", out});
    RunResult r =
        RunQplPrint(args, dir.path().string(),
                    {"",
                     {"SOURCE_DATE_EPOCH=1700000000", "QPL_WORKERS=" + std::to_string(workers),
                      "XDG_CONFIG_HOME=" + dir.path().string()}});
    for (std::size_t at; (at = r.err.find(out)) != std::string::npos;)
      r.err.replace(at, out.size(), "out.pdf");
    return r;
  }

  // The same command with each number of workers: all as with none.
  void ExpectTheSameWithAnyWorkers(const std::vector<std::string>& args,
                                   std::initializer_list<int> workers = {1, 3, 8}) {
    const RunResult serial = Print(0, args);
    ASSERT_EQ(serial.status, 0) << serial.err;
    const std::string bytes = ReadFileBytes(dir / "out-0.pdf");
    ASSERT_FALSE(bytes.empty());
    for (int n : workers) {
      SCOPED_TRACE(std::to_string(n) + " workers");
      const RunResult r = Print(n, args);
      EXPECT_EQ(r.status, serial.status);
      EXPECT_EQ(r.err, serial.err);
      EXPECT_TRUE(ReadFileBytes(dir / ("out-" + std::to_string(n) + ".pdf")) == bytes)
          << "the PDFs differ";
    }
  }
};

TEST_F(UnitPagesAhead, ALongUnitIsTheSameWithAnyWorkers) {
  dir.Write("Long.pas", LongUnit("caf\xE9 \x80", 5000));
  dir.Write("LongUtf8.pas", LongUnit("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", 1500));
  const std::vector<std::string> options[] = {
      {"--boxed", "--numbered", "--summary", "Long.pas"},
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
  ExpectTheSameWithAnyWorkers({"--boxed", "--numbered", "--summary", "Huge.pas"}, {3});
}

}  // namespace
}  // namespace qpl::test
