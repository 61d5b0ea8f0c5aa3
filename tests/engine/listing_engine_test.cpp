// The listing engine on its own: no window, its options and its sink given by
// the test.

#include "engine/listing_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/errors.h"
#include "support/fixed_options.h"
#include "support/form_services.h"
#include "support/recording_printer.h"

namespace qpl::test {
namespace {

// Writes down what the engine shows, one line each.
class RecordingSink : public ListingSink {
 public:
  std::vector<std::string> shown;
  // After this many ProcessMessages calls, the next one stops the command; -1: never.
  int stop_after = -1;

  void ShowStatus(std::string text, CommandOutcome) override { shown.push_back("status " + text); }
  void ShowProgress(int percent) override {
    shown.push_back("progress " + std::to_string(percent));
  }
  void ShowPageCount(int pages) override { shown.push_back("pages " + std::to_string(pages)); }
  void ShowLineCount(int lines) override { shown.push_back("lines " + std::to_string(lines)); }
  void ShowPrintingPage(int page) override { shown.push_back("page " + std::to_string(page)); }
  void ShowOptions(bool on) override { shown.push_back(on ? "options shown" : "options hidden"); }
  void ProcessMessages() override {
    if (stop_after == 0) throw EStopped("Stopped", 0);
    if (stop_after > 0) --stop_after;
  }
  void ListingFailed(const ListingFailure& failure) override {
    shown.push_back("failed " + failure.message);
  }
};

struct EngineFixture {
  RecordingPrinter printer;
  FixedClock clock;
  TStrings units, tables, procedures, records, variables, constants, lines;
  FixedOptions options;
  RecordingSink sink;
  ListingEngine engine{
      ListingServices{&printer, &clock, nullptr, false},
      ListingLists{units, tables, procedures, records, variables, constants, lines}, options, sink};
};

// A report prints what the line buffer holds, and tells the sink how far it is:
// the options hidden while its job is open, its counts, each page and the
// progress after each line.
TEST(ListingEngine, PrintsAReportWithoutAWindowAndShowsHowFarItIsThroughItsSink) {
  EngineFixture f;
  f.options.checked[static_cast<std::size_t>(PrintOption::Boxed)] = true;
  for (const char* line : {"first", "second", "third", "fourth"}) f.lines.Add(line);
  f.engine.State.DisplayName = "report";
  f.engine.PrintReport();

  // The gauge starts at 0 and keeps the last line's share: a line's share is
  // shown once the line is printed.
  const std::vector<std::string> expected = {
      "options hidden", "progress 0",  "pages 1",     "lines 4",     "page 1",
      "progress 0",     "progress 25", "progress 50", "progress 75", "options shown"};
  EXPECT_EQ(f.sink.shown, expected);
  for (const char* line : {"first", "second", "third", "fourth"})
    EXPECT_NE(f.printer.trace().find(std::string("\"") + line + "\""), std::string::npos) << line;
}

// The sink decides when the command stops: its ProcessMessages throws, and the
// report ends there with the stop.
TEST(ListingEngine, AStopThatTheSinkRaisesEndsTheReport) {
  EngineFixture f;
  for (int i = 0; i < 3; ++i) f.lines.Add("line " + std::to_string(i));
  f.sink.stop_after = 0;
  EXPECT_THROW(f.engine.PrintReport(), EStopped);
  EXPECT_EQ(f.printer.trace().find("\"line 0\""), std::string::npos);
}

// The state of a command: the command's file stays what the chooser gave while
// the listing's file changes, the lists start empty and the running pages from
// the number asked.
TEST(ListingEngine, BeginCommandKeepsTheCommandsFileApartFromTheListingsFile) {
  EngineFixture f;
  f.units.Add("old.pas");
  f.lines.Add("old line");
  f.engine.BeginCommand("/tmp/project/Demo.dpr", "", 5);
  EXPECT_TRUE(f.units.Empty());
  EXPECT_TRUE(f.lines.Empty());
  EXPECT_EQ(f.engine.State.CommandFileName, "/tmp/project/Demo.dpr");
  EXPECT_EQ(f.engine.State.FileName, "/tmp/project/Demo.dpr");
  EXPECT_EQ(f.engine.State.DisplayName, "/tmp/project/Demo.dpr");
  EXPECT_EQ(f.engine.State.Extension, "dpr");
  EXPECT_EQ(f.engine.State.RunningPage, 5);

  f.engine.BeginCommand("/tmp/spool/stdin.pas", "<stdin>.pas", 1);
  EXPECT_EQ(f.engine.State.DisplayName, "<stdin>.pas");
  EXPECT_EQ(f.engine.State.CommandShownName, "<stdin>.pas");
  EXPECT_EQ(f.engine.State.FileName, "/tmp/spool/stdin.pas");
}

}  // namespace
}  // namespace qpl::test
