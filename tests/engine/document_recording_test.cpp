// A listing laid out into a DocumentRecording and replayed on a printer does to
// that printer and its sink what the listing does when it prints there itself:
// the same trace, navigation and page labels, the same status, counters and
// progress, in the same order; the page headers get the running pages of the
// engine that replays.

#include "engine/document_recording.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "host/errors.h"
#include "listings/listings.h"
#include "support/fixed_options.h"
#include "support/form_fixture.h"
#include "support/form_services.h"
#include "support/recording_printer.h"

namespace qpl::test {
namespace {

class LoggingSink : public ListingSink {
 public:
  std::vector<std::string> shown;
  void ShowStatus(std::string text, CommandOutcome) override { shown.push_back("status " + text); }
  void ShowProgress(int percent) override {
    shown.push_back("progress " + std::to_string(percent));
  }
  void ShowPageCount(int pages) override { shown.push_back("pages " + std::to_string(pages)); }
  void ShowLineCount(int lines) override { shown.push_back("lines " + std::to_string(lines)); }
  void ShowPrintingPage(int page) override { shown.push_back("page " + std::to_string(page)); }
  void ShowOptions(bool on) override { shown.push_back(on ? "options shown" : "options hidden"); }
  void ProcessMessages() override { shown.push_back("messages"); }
  void ListingFailed(const ListingFailure& failure) override {
    shown.push_back("failed " + failure.message);
  }
};

// A unit listing engine over a printer and a sink of its own.
struct Engine {
  Engine(Printer& printer, ListingSink& sink, const FixedOptions& options)
      : listings(ListingServices{&printer, &clock, nullptr, false},
                 ListingLists{units, tables, procedures, records, variables, constants, lines},
                 table, options, sink) {}
  FixedClock clock;
  TStrings units, tables, procedures, records, variables, constants, lines;
  TTable table;
  Listings listings;

  void Start(const std::string& file, int first_running_page) {
    listings.BeginCommand(file, "", first_running_page);
  }
};

// A unit with routines (bookmarks, the procedure list), declarations (the
// summary), a line too long for the page (continued) and enough lines for
// several pages.
std::string Unit(const std::string& text) {
  std::string s = "unit U;\ninterface\nconst Limit = 3;\nvar Count: Integer;\nimplementation\n";
  for (int i = 0; i < 150; ++i) {
    if (i % 30 == 0) s += "procedure Step" + std::to_string(i) + ";\nbegin\n";
    s += "  Writeln('" + text + "'); { line " + std::to_string(i) + " }\n";
    if (i == 70) s += "  Writeln('" + std::string(300, 'w') + "');\n";
    if (i % 30 == 29) s += "end;\n";
  }
  return s + "end.\n";
}

struct Case {
  const char* what;
  bool boxed, numbered, summary;
  std::string text;
};

TEST(DocumentRecording, ReplayedItDoesWhatTheListingDoesOnThePrinterItself) {
  const Case cases[] = {
      {"boxed, numbered, with its summary", true, true, true, "caf\xE9"},
      {"on the text channel", false, true, false, "plain"},
      {"UTF-8 text", true, false, true, "\xCE\xB1\xCE\xB2 caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.Write("U.pas", Unit(c.text));
    FixedOptions options;
    options.checked[static_cast<std::size_t>(PrintOption::Boxed)] = c.boxed;
    options.checked[static_cast<std::size_t>(PrintOption::Numbered)] = c.numbered;
    options.checked[static_cast<std::size_t>(PrintOption::Summary)] = c.summary;

    // Printed where it is laid out, from running page 7.
    RecordingPrinter direct;
    LoggingSink direct_sink;
    Engine here(direct, direct_sink, options);
    here.Start(file, 7);
    here.listings.PrintUnit();

    // Laid out into a recording from running page 1, measured on a canvas of
    // the same metrics, then replayed by an engine whose pages run from 7.
    RecordingPrinter measure;
    DocumentRecording recording(measure.GetCanvas(), direct.PageWidth(), direct.PageHeight());
    Engine ahead(recording, recording, options);
    ahead.Start(file, 1);
    ahead.listings.RecordInto(&recording);
    ahead.listings.PrintUnit();
    EXPECT_FALSE(recording.DocumentOpen());
    EXPECT_EQ(measure.trace().find("text "), std::string::npos) << "the measuring canvas drew";

    RecordingPrinter replayed;
    LoggingSink replayed_sink;
    Engine there(replayed, replayed_sink, options);
    there.Start(file, 7);
    there.listings.Replay(recording);

    EXPECT_EQ(replayed.trace(), direct.trace());
    EXPECT_EQ(replayed.navigation, direct.navigation);
    EXPECT_EQ(replayed.labels, direct.labels);
    EXPECT_EQ(replayed_sink.shown, direct_sink.shown);
    EXPECT_EQ(there.listings.State.RunningPage, here.listings.State.RunningPage);
    EXPECT_NE(direct.trace().find("[RUNNING PAGE #8]"), std::string::npos);
    EXPECT_EQ(ahead.procedures.Count(), here.procedures.Count());
  }
}

// A listing that fails is replayed up to where it failed.
TEST(DocumentRecording, AListingThatFailsIsRecordedUpToItsFailure) {
  TempDir dir;
  FixedOptions options;
  options.checked[static_cast<std::size_t>(PrintOption::Boxed)] = true;
  RecordingPrinter measure;
  DocumentRecording recording(measure.GetCanvas(), 2400, 3150);
  Engine ahead(recording, recording, options);
  ahead.Start(dir / "missing.pas", 1);
  ahead.listings.State.FileName = "/proc/self/mem";
  ahead.listings.State.DisplayName = "mem";
  EXPECT_THROW(ahead.listings.PrintUnit(), EInOutError);
  EXPECT_FALSE(recording.DocumentOpen());

  RecordingPrinter replayed;
  LoggingSink sink;
  Engine there(replayed, sink, options);
  there.Start(dir / "missing.pas", 1);
  there.listings.Replay(recording);
  EXPECT_EQ(sink.shown, std::vector<std::string>{"status mem"});
  EXPECT_EQ(replayed.documents, 0);
}

// Once the walk that waits for it gives up, the listing ends at its next
// ProcessMessages.
TEST(DocumentRecording, AnAbandonedListingEndsAtItsNextMessages) {
  TempDir dir;
  const std::string file = dir.Write("U.pas", Unit("x"));
  FixedOptions options;
  RecordingPrinter measure;
  std::atomic<bool> abandon{true};
  DocumentRecording recording(measure.GetCanvas(), 2400, 3150, &abandon);
  Engine ahead(recording, recording, options);
  ahead.Start(file, 1);
  ahead.listings.RecordInto(&recording);
  EXPECT_THROW(ahead.listings.PrintUnit(), EStopped);
}

}  // namespace
}  // namespace qpl::test
