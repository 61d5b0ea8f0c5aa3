#pragma once
// qpl-print run in a folder of its own with a number of workers, and the check
// that the number makes no difference to what a command writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {

struct WorkersFixture : testing::Test {
  TempDir dir;

  // Runs qpl-print with that many workers into out-<workers>.pdf.
  RunResult Print(int workers, std::vector<std::string> args) {
    const std::string out = "out-" + std::to_string(workers) + ".pdf";
    args.insert(args.begin(), {"--settings", dir / "THEQPL32.INI", "-o", out});
    RunResult r =
        RunQplPrint(args, dir.path().string(),
                    {"",
                     {"SOURCE_DATE_EPOCH=1700000000", "QPL_WORKERS=" + std::to_string(workers),
                      "XDG_CONFIG_HOME=" + dir.path().string()}});
    // The names of the outputs differ: the messages that name them are made alike.
    for (std::size_t at; (at = r.err.find(out)) != std::string::npos;)
      r.err.replace(at, out.size(), "out.pdf");
    return r;
  }

  // The same command with none and with each number of workers: the exit
  // status (status with none), the messages and the PDF, or its absence, all
  // as with none; a command that succeeds writes a PDF. Returns the run with
  // none.
  RunResult ExpectTheSameWithAnyWorkers(const std::vector<std::string>& args, int status = 0,
                                        std::initializer_list<int> workers = {1, 3, 8}) {
    namespace fs = std::filesystem;
    const RunResult serial = Print(0, args);
    EXPECT_EQ(serial.status, status) << serial.err;
    const std::string bytes =
        fs::exists(dir / "out-0.pdf") ? ReadFileBytes(dir / "out-0.pdf") : std::string();
    if (status == 0) {
      EXPECT_FALSE(bytes.empty()) << "no PDF with no workers";
    }
    for (int n : workers) {
      SCOPED_TRACE(std::to_string(n) + " workers");
      const RunResult r = Print(n, args);
      EXPECT_EQ(r.status, serial.status);
      EXPECT_EQ(r.err, serial.err);
      const std::string out = dir / ("out-" + std::to_string(n) + ".pdf");
      EXPECT_EQ(fs::exists(out), !bytes.empty());
      if (fs::exists(out)) {
        EXPECT_TRUE(ReadFileBytes(out) == bytes) << "the PDFs differ";
      }
    }
    return serial;
  }
};

}  // namespace qpl::test
