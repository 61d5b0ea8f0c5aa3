// qpl-print under SOURCE_DATE_EPOCH: every date it prints or writes is that
// moment in UTC, and the same files give the same PDF, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

struct Reproducible : testing::Test {
  TempDir dir;
  void SetUp() override {
    fs::copy(fs::path(QPL_SOURCE_DIR) / "examples/demo", dir.path() / "demo",
             fs::copy_options::recursive);
  }
  RunResult Print(const std::vector<std::string>& args, std::vector<std::string> env) {
    // Keeps the configuration of the user running the tests from changing the output.
    env.push_back("XDG_CONFIG_HOME=" + dir.path().string());
    return RunQplPrint(args, dir.path().string(), {"", env});
  }
  // Gives every file of the demo another last-write time.
  void TouchDemo(std::time_t t) {
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "demo"))
      if (e.is_regular_file())
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() -
                                          std::chrono::seconds(std::time(nullptr) - t));
  }
};

const std::vector<std::string> kAllOptions = {
    "--boxed",        "--numbered", "--summary", "--include-dfm",
    "--db-structure", "--paper",    "A4",        "--attach-sources"};

// Takes args by value, so the shared kAllOptions stays unchanged.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(Reproducible, TwoRunsAtOtherTimesInOtherZonesGiveTheSameBytes) {
  const auto args = With(kAllOptions, {"demo/app/Demo.dpr"});
  RunResult first =
      Print(With(args, {"-o", "first.pdf"}), {"SOURCE_DATE_EPOCH=1700000000", "TZ=CET-1"});
  ASSERT_EQ(first.status, 0) << first.err;
  // Between the runs the file times, the time zone and the output name change; none of them may
  // reach the bytes.
  TouchDemo(1234567890);
  RunResult second =
      Print(With(args, {"-o", "second.pdf"}), {"SOURCE_DATE_EPOCH=1700000000", "TZ=EST5"});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string bytes = ReadFileBytes(dir / "first.pdf");
  // Two empty reads would compare equal and pass.
  ASSERT_FALSE(bytes.empty());
  // A plain bool keeps a failure from dumping both PDFs into the log.
  EXPECT_TRUE(bytes == ReadFileBytes(dir / "second.pdf"));
  EXPECT_EQ(QpdfProblems(dir / "first.pdf"), "");
}

TEST_F(Reproducible, EveryDateIsTheMomentInUtc) {
  const struct {
    const char* epoch;
    const char* printed;  // the file's date in the header as the footer's time
    const char* info;     // as pdfinfo shows the PDF's dates
  } cases[] = {
      {"1700000000", "11/14/23 22:13:20", "Tue Nov 14 22:13:20 2023 UTC"},
      // The epoch itself is a moment like any other.
      {"0", "01/01/70 00:00:00", "Thu Jan  1 00:00:00 1970 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epoch);
    // CET-1 is one hour ahead of UTC, so local time slipping in would show 23:13:20 instead of
    // 22:13:20.
    RunResult r = Print({"--paper", "A4", "-o", "out.pdf", "demo/lib/Tools.pas"},
                        {std::string("SOURCE_DATE_EPOCH=") + c.epoch, "TZ=CET-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pdf = dir / "out.pdf";
    const auto lines = PdfLines(pdf, 1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find(std::string(" - ") + c.printed + "] "), std::string::npos)
        << lines.front();
    EXPECT_EQ(lines.back(), std::string("[QPL 32bit Version 1.0] [") + c.printed + "]");
    auto info = PdfInfo(pdf);
    EXPECT_EQ(info["CreationDate"], c.info);
    EXPECT_EQ(info["ModDate"], c.info);
  }
}

TEST_F(Reproducible, WithoutTheVariableTheDatesAreTheFilesAndTheClocks) {
  TouchDemo(1600000000);  // 2020-09-13 12:26:40 UTC
  RunResult r = Print({"--paper", "A4", "-o", "out.pdf", "demo/lib/Tools.pas"}, {"TZ=UTC0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = PdfLines(dir / "out.pdf", 1);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.front().find(" - 09/13/20 12:26:40] "), std::string::npos) << lines.front();
  // The clock's time can't be predicted, so this only rules out the date of 1700000000, used in
  // the other tests.
  EXPECT_EQ(lines.back().find("11/14/23"), std::string::npos) << lines.back();
}

TEST_F(Reproducible, AValueThatIsNoNumberOfSecondsIsAUsageError) {
  // 17e8 equals 1700000000 as a floating-point number, yet must be refused; the last value is all
  // digits but too large.
  for (const char* value : {"yesterday", "-5", "17e8", "1700000000 ", "99999999999999"}) {
    RunResult r =
        Print({"-o", "out.pdf", "demo/lib/Tools.pas"}, {std::string("SOURCE_DATE_EPOCH=") + value});
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_NE(r.err.find("qpl-print: SOURCE_DATE_EPOCH"), std::string::npos) << r.err;
    // Holds for each value because no earlier run left an out.pdf; the successful run must
    // therefore stay last.
    EXPECT_FALSE(fs::exists(dir / "out.pdf")) << value;
  }
  // An empty value is no value.
  EXPECT_EQ(Print({"-o", "out.pdf", "demo/lib/Tools.pas"}, {"SOURCE_DATE_EPOCH="}).status, 0);
}

}  // namespace
}  // namespace qpl::test
