#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/stop.h"

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

TEST(PrintCommand, DispatchesByTheLastThreeCharacters) {
  struct Case {
    std::string name;
    bool printed;
  } cases[] = {
      {"a.txt", true},   {"b.TXT", true},  {"c.Txt", true},
      {"d.text", false}, {"e.doc", false}, {"tx", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.form->Gauge1.SetProgress(50);
    f.Print(dir.Write(c.name, "x\n"));
    EXPECT_EQ(f.form->Edit1.Text, c.printed ? "Done!" : "Can't print this file...") << c.name;
    EXPECT_EQ(f.printer.documents, c.printed ? 1 : 0) << c.name;
    EXPECT_EQ(f.form->Gauge1.Progress(), 0);
    EXPECT_EQ(f.form->listing.State.RunningPage, c.printed ? 2 : 1);
  }
}

TEST(PrintCommand, CancellingEitherDialogChangesNothing) {
  for (bool cancel_printer : {false, true}) {
    TempDir dir;
    FormFixture f;
    TForm1& form = *f.form;
    form.UnitList.Add("u");
    form.LineBuffer.Add("line");
    form.Edit1.Text = "before";
    form.listing.State.RunningPage = 7;
    f.open_dialog.answer =
        cancel_printer ? std::optional<std::string>(dir.Write("x.txt", "x")) : std::nullopt;
    f.print_dialog.answer = false;
    form.BitBtn1Click();
    EXPECT_EQ(f.print_dialog.shown, cancel_printer ? 1 : 0);
    EXPECT_EQ(form.UnitList.Count(), 1);
    EXPECT_EQ(form.LineBuffer.Count(), 1);
    EXPECT_EQ(form.Edit1.Text, "before");
    EXPECT_EQ(form.listing.State.RunningPage, 7);
    EXPECT_EQ(f.printer.documents, 0);
  }
}

TEST(PrintCommand, AFailureEndsTheCommandAndReleasesTheJob) {
  TempDir dir;
  FormFixture f;
  // A file that cannot be opened: the status keeps the name, no job was opened.
  std::string missing = dir / "missing.txt";
  EXPECT_THROW(f.Print(missing), EFOpenError);
  EXPECT_EQ(f.form->Edit1.Text, missing);
  EXPECT_TRUE(f.form->Panel1.Visible);
  EXPECT_EQ(f.printer.commands, std::vector<bool>{false});

  // A printer that fails: the job is released, the options panel shows again and
  // the next command runs.
  f.printer.fail_begin = true;
  EXPECT_THROW(f.Print(dir.Write("x.txt", "x\n")), EInOutError);
  EXPECT_TRUE(f.form->Panel1.Visible);
  EXPECT_FALSE(f.form->listing.PrinterText.IsOpen());
  EXPECT_FALSE(f.form->Busy());
  f.printer.fail_begin = false;
  f.Print(dir / "x.txt");
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
}

TEST(PrintCommand, ASecondCommandDuringAListingIsRefused) {
  TempDir dir;
  FormFixture f;
  std::string path = dir.Write("x.txt", NumberedLines(3));
  int nested = 0;
  f.application.on_process = [&] {
    if (f.form->Busy()) {
      ++nested;
      f.form->BitBtn1Click();
    }
  };
  f.Print(path);
  EXPECT_GT(nested, 0);
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(f.open_dialog.shown, 1);
}

// A stop asked for during a listing ends it where messages are next processed:
// the job is abandoned as a failed command's is, without a message.
TEST(PrintCommand, AStopEndsTheListingAtTheNextProcessingOfMessages) {
  TempDir dir;
  FormFixture f;
  const std::string path = dir.Write("long.txt", NumberedLines(300));
  int processed = 0;
  f.application.on_process = [&] {
    if (++processed == 3) f.form->RequestStop();
  };
  EXPECT_NO_THROW(f.Print(path));
  EXPECT_EQ(f.form->Edit1.Text, "Stopped");
  EXPECT_EQ(processed, 3) << "nothing ran after the stop";
  EXPECT_EQ(f.form->Gauge1.Progress(), 0);
  EXPECT_TRUE(f.form->Panel1.Visible);
  EXPECT_FALSE(f.form->listing.PrinterText.IsOpen());
  EXPECT_FALSE(f.form->Busy());
  EXPECT_FALSE(f.form->StopRequested());
  EXPECT_EQ(f.printer.commands, std::vector<bool>{false}) << "ended as a failed command";
  EXPECT_EQ(f.printer.trace().find("enddoc"), std::string::npos);
  EXPECT_EQ(f.printer.trace().find("page 4"), std::string::npos);

  // The next command runs to its end; a stop asked for between commands is no stop.
  f.application.on_process = nullptr;
  f.form->RequestStop();
  EXPECT_FALSE(f.form->StopRequested());
  f.Print(path);
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
  EXPECT_EQ(f.printer.commands, (std::vector<bool>{false, true}));
}

// The window's Stop is also the process's stop request while the command runs,
// so that a printer busy sending a job sees it; the command forgets it at its
// end. A signal's request stays for the program to end on.
TEST(PrintCommand, TheStopIsTheProcessesStopRequestUntilTheCommandEnds) {
  TempDir dir;
  FormFixture f;
  const std::string path = dir.Write("long.txt", NumberedLines(300));
  bool seen = false;
  f.application.on_process = [&] {
    f.form->RequestStop();
    seen = qpl::StopRequested() && qpl::StopSignal() == 0;
  };
  f.Print(path);
  EXPECT_TRUE(seen);
  EXPECT_EQ(f.form->Edit1.Text, "Stopped");
  EXPECT_FALSE(qpl::StopRequested());

  f.application.on_process = [&] { qpl::RequestStop(SIGINT); };
  f.Print(path);
  EXPECT_EQ(f.form->Edit1.Text, "Stopped");
  EXPECT_EQ(qpl::StopSignal(), SIGINT) << "the signal's request is the program's to end on";
  qpl::ClearStopRequest();
}

// A file big enough to take a while to load shows its loading on the gauge, and
// a stop asked for meanwhile ends the command before the file is read to its end.
TEST(PrintCommand, ABigFileShowsItsLoadingOnTheGaugeAndStopsWhileLoading) {
  TempDir dir;
  const std::size_t lines = ListingEngine::kLoadGaugeBytes / 64 + 1;
  std::string text;
  text.reserve(lines * 64);
  for (std::size_t i = 0; i < lines; ++i) text.append(63, 'x').push_back('\n');
  const std::string path = dir.Write("big.txt", text);

  {
    SCOPED_TRACE("loaded whole");
    FormFixture f;
    std::vector<int> steps;
    f.form->Gauge1.OnChange = [&](int p) { steps.push_back(p); };
    // The listing's first line puts the gauge back to 0: the test ends there.
    f.application.on_process = [&] {
      if (steps.size() >= 2 && steps.back() < steps[steps.size() - 2]) f.form->RequestStop();
    };
    f.Print(path);
    EXPECT_EQ(f.form->Edit1.Text, "Stopped");
    ASSERT_GE(steps.size(), 2u);
    const auto listing = std::prev(steps.end());
    EXPECT_EQ(*listing, 0);
    EXPECT_TRUE(std::is_sorted(steps.begin(), listing, std::less_equal<>()))
        << "the load's steps rise";
    EXPECT_EQ(*std::prev(listing), 100);
    EXPECT_GT(listing - steps.begin(), 50) << "the gauge moves in small steps";
    EXPECT_EQ(f.form->LineBuffer.Count(), static_cast<int>(lines));
  }
  {
    SCOPED_TRACE("stopped half way");
    FormFixture f;
    f.application.on_process = [&] {
      if (f.form->Gauge1.Progress() >= 50) f.form->RequestStop();
    };
    f.Print(path);
    EXPECT_EQ(f.form->Edit1.Text, "Stopped");
    EXPECT_GT(f.form->LineBuffer.Count(), 0);
    EXPECT_LT(f.form->LineBuffer.Count(), static_cast<int>(lines * 3 / 5));
    EXPECT_EQ(f.printer.documents, 0);
    EXPECT_EQ(f.form->Gauge1.Progress(), 0);
  }
}

TEST(PrintCommand, TheOutcomeIsSetWithTheStatusNotReadFromIt) {
  struct Case {
    const char* name;
    std::string file;     // written into the folder
    std::string content;  // of the file
    std::string shown;    // the display name the dialog gives, "" for none
    bool include_dfm;
    CommandOutcome outcome;
    std::string status;  // how the status line ends
  } cases[] = {
      {"done", "a.txt", "x\n", "", false, CommandOutcome::kDone, "Done!"},
      // Names that look like the listings' failure messages are only names.
      {"done, named like a missing form", "u.txt", "x\n", "u file not find!", false,
       CommandOutcome::kDone, "Done!"},
      {"done, named like a failed conversion", "u.txt", "x\n", "Unexpected ERROR!", false,
       CommandOutcome::kDone, "Done!"},
      {"a missing form", "u.pas", "unit u;\n", "", true, CommandOutcome::kMissingForm,
       "u.DFM file not find!"},
      {"a failed conversion", "f.dfm", "not a form", "", false, CommandOutcome::kConversionFailed,
       "Unexpected ERROR!"},
      {"refused", "a.doc", "x\n", "", false, CommandOutcome::kRefused, "Can't print this file..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FormFixture f;
    f.form->CheckBoxOf(PrintOption::IncludeDfm).SetChecked(c.include_dfm);
    const std::string path = dir.Write(c.file, c.content);
    f.open_dialog.DisplayName = c.shown;
    f.Print(path);
    EXPECT_EQ(f.form->LastOutcome(), c.outcome);
    const std::string& status = f.form->Edit1.Text;
    EXPECT_EQ(status.substr(status.size() - std::min(status.size(), c.status.size())), c.status);
  }

  // The endings that are no listing's: cancelled, failed, stopped.
  TempDir dir;
  FormFixture f;
  EXPECT_EQ(f.form->LastOutcome(), CommandOutcome::kNone);
  f.open_dialog.answer = std::nullopt;
  f.form->BitBtn1Click();
  EXPECT_EQ(f.form->LastOutcome(), CommandOutcome::kCancelled);
  EXPECT_THROW(f.Print(dir / "missing.txt"), EFOpenError);
  EXPECT_EQ(f.form->LastOutcome(), CommandOutcome::kFailed);
  const std::string path = dir.Write("a.txt", NumberedLines(100));
  f.application.on_process = [&] { f.form->RequestStop(); };
  f.Print(path);
  EXPECT_EQ(f.form->LastOutcome(), CommandOutcome::kStopped);
  f.application.on_process = nullptr;
  f.Print(path);
  EXPECT_EQ(f.form->LastOutcome(), CommandOutcome::kDone);
}

}  // namespace
}  // namespace qpl::test
