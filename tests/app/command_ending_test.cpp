/*
 * Checks how the error that ended a command and a pending stop request combine into one ending.
 * Each row sets up both, passes the error to EndingOf and compares all four fields of the result.
 * The stop request is shared by the whole process, so each pass sets and clears it itself.
 */
#include "app/command_ending.h"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "host/errors.h"
#include "host/stop.h"

namespace qpl::test {
namespace {

// A pending stop outranks an ordinary error: EInOutError("Interrupted") with SIGHUP pending is
// kStopped with no message, while the same type with no stop is kFailed and keeps its text.
// EStopped is enough without a request.
TEST(CommandEnding, MapsWhatEndedTheCommandToItsOutcomeAndWhatIsKept) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    int stop;  // the stop request when the command ended; -1: none
    CommandOutcome outcome;
    bool keeps_finished;
    std::string message;
    int signal_number;
  } cases[] = {
      {"a stop after the last page", nullptr, SIGINT, CommandOutcome::kStopped, false, "", SIGINT},
      {"a stop at a page", std::make_exception_ptr(EStopped("Stopped by SIGTERM", SIGTERM)),
       SIGTERM, CommandOutcome::kStopped, false, "", SIGTERM},
      {"the Stop control", std::make_exception_ptr(EStopped("Stopped", 0)), -1,
       CommandOutcome::kStopped, false, "", 0},
      {"a write the signal interrupted", std::make_exception_ptr(EInOutError("Interrupted")),
       SIGHUP, CommandOutcome::kStopped, false, "", SIGHUP},
      {"an input that is the output",
       std::make_exception_ptr(EOutputIsInput("\"a.pas\" is the output file \"a.pas\"")), -1,
       CommandOutcome::kFailed, false, "\"a.pas\" is the output file \"a.pas\"", 0},
      {"a failed write", std::make_exception_ptr(EInOutError("Cannot write the PDF file")), -1,
       CommandOutcome::kFailed, true, "Cannot write the PDF file", 0},
      {"a server's refusal",
       std::make_exception_ptr(EInOutError("The printer \"office\" is stopped")), -1,
       CommandOutcome::kFailed, true, "The printer \"office\" is stopped", 0},
      {"no memory", std::make_exception_ptr(std::bad_alloc()), -1, CommandOutcome::kFailed, true,
       "Out of memory", 0},
      {"anything else", std::make_exception_ptr(42), -1, CommandOutcome::kFailed, true,
       "Unknown error", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row with -1 must leave no request pending, since 0 or more would register one.
    if (c.stop >= 0) RequestStop(c.stop);
    const CommandEnding ending = EndingOf(c.error);
    // Cleared only after EndingOf has run, because the first row has no error and its SIGINT can
    // come only from the request. Left pending, it would leak into later rows.
    ClearStopRequest();
    EXPECT_EQ(ending.outcome, c.outcome);
    EXPECT_EQ(ending.keeps_finished, c.keeps_finished);
    EXPECT_EQ(ending.message, c.message);
    EXPECT_EQ(ending.signal_number, c.signal_number);
  }
}

}  // namespace
}  // namespace qpl::test
