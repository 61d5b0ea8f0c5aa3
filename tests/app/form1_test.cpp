#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/errors.h"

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
    EXPECT_EQ(f.form->State.RunningPage, c.printed ? 2 : 1);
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
    form.State.RunningPage = 7;
    f.open_dialog.answer =
        cancel_printer ? std::optional<std::string>(dir.Write("x.txt", "x")) : std::nullopt;
    f.print_dialog.answer = false;
    form.BitBtn1Click();
    EXPECT_EQ(f.print_dialog.shown, cancel_printer ? 1 : 0);
    EXPECT_EQ(form.UnitList.Count(), 1);
    EXPECT_EQ(form.LineBuffer.Count(), 1);
    EXPECT_EQ(form.Edit1.Text, "before");
    EXPECT_EQ(form.State.RunningPage, 7);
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
  EXPECT_FALSE(f.form->PrinterText.IsOpen());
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
  EXPECT_FALSE(f.form->PrinterText.IsOpen());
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
