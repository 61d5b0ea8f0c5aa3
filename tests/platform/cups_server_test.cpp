/*
 * Checks how the printing code behaves when the CUPS server is missing, frozen or interrupted,
 * without needing a real one. Fixtures point the CUPS library at a Unix socket in a temporary
 * directory and set it back when they go; other guards do the same for the time limit in the
 * environment. The tests then call the queue check, job setup and job sending, and look at the
 * type and text of the exception. A fixture must therefore be built before the call it serves.
 */
#include "platform/cups_server.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/stop.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// A server address where nothing listens, for this test only.
struct NoServer {
  // dir comes before socket, whose path is made from it. No file is created at that path, so
  // connecting fails at once.
  TempDir dir;
  std::string socket = dir / "cups.sock";
  NoServer() { cupsSetServer(socket.c_str()); }
  ~NoServer() { cupsSetServer(nullptr); }
};

TEST(CupsServer, AServerThatIsNotThereIsSaidSoNamingThePrinter) {
  NoServer none;
  // The empty name is a case of its own: the message must then leave out the part about the
  // printer.
  for (const char* printer : {"office", ""}) {
    SCOPED_TRACE(printer);
    try {
      CheckCupsQueue(printer);
      ADD_FAILURE() << "no server, no queue";
    } catch (const EInOutError& e) {
      const std::string what = e.what();
      // rfind from position 0 finds the text only at the very start, so this tests a prefix.
      EXPECT_EQ(what.rfind("CUPS cannot be reached at " + none.socket, 0), 0u) << what;
      EXPECT_EQ(what.find("(printer \"office\")") != std::string::npos, *printer != '\0') << what;
      // An unreachable server must not be reported as a missing queue, since nobody could be asked
      // about it.
      EXPECT_EQ(what.find("There is no printer"), std::string::npos) << what;
    }
  }
}

// A server that takes connections and never reads nor answers, as a frozen
// one: the kernel queues the connections and holds what is sent until its
// buffers are full.
struct FrozenServer {
  TempDir dir;
  std::string socket = dir / "cups.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  FrozenServer() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated; one
    // too long would be cut.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    cupsSetServer(socket.c_str());
  }
  ~FrozenServer() {
    cupsSetServer(nullptr);
    ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;
};

// QPL_CUPS_TIMEOUT set for one test.
struct TimeLimit {
  // Empty when the variable was not set, which differs from set to "": the destructor unsets it in
  // the first case and restores the text in the second.
  std::optional<std::string> old;
  explicit TimeLimit(const char* seconds) {
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (const char* v = std::getenv("QPL_CUPS_TIMEOUT")) old = v;
    ::setenv("QPL_CUPS_TIMEOUT", seconds, 1);
  }
  ~TimeLimit() {
    if (old)
      ::setenv("QPL_CUPS_TIMEOUT", old->c_str(), 1);
    else
      ::unsetenv("QPL_CUPS_TIMEOUT");
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
};

// A spooled job far larger than what a socket holds, so that sending it waits
// on a server that does not read.
std::string BigJob(TempDir& dir) {
  // 8 << 20 is 8388608 bytes of filler between the first and last lines of a PDF.
  return dir.Write("job.pdf", "%PDF-1.4\n" + std::string(8 << 20, 'x') + "\n%%EOF\n");
}

TEST(CupsServer, AServerThatDoesNotAnswerEndsEachExchangeAtTheTimeLimit) {
  FrozenServer frozen;
  TimeLimit limit("1");
  TempDir dir;
  CupsJobSetup setup;
  setup.queue = "office";
  const std::string job = BigJob(dir);
  // The whole message is compared, so it must give the limit of this test and the printer's name.
  const std::string said =
      "The CUPS server " + frozen.socket + " did not answer within 1 s (printer \"office\")";
  // Passes only if exchange throws EInOutError with that text. Returning normally is a failure,
  // and the trace tells which of the three calls it was.
  auto expect_no_answer = [&](const char* what, const std::function<void()>& exchange) {
    SCOPED_TRACE(what);
    try {
      exchange();
      ADD_FAILURE() << "the server never answers";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.what(), said);
    }
  };
  expect_no_answer("the queue's check", [] { CheckCupsQueue("office"); });
  expect_no_answer("the job's setup", [] { SetUpCupsJob("office", PaperSize::A4, {}); });
  expect_no_answer("the job", [&] { SendCupsJob(setup, "Tools.pas", job); });
}

TEST(CupsServer, AStopRequestEndsASendThatWaitsOnTheServer) {
  FrozenServer frozen;
  // Far longer than the test should take, so that the stop and not the time limit ends the wait.
  TimeLimit limit("600");
  TempDir dir;
  CupsJobSetup setup;
  setup.queue = "office";
  const std::string job = BigJob(dir);
  // The stop comes while the send waits: the messages are processed meanwhile.
  int processed = 0;
  try {
    // The callback runs repeatedly during the wait, and its tenth run asks for the stop, as a
    // signal would.
    SendCupsJob(setup, "Tools.pas", job, [&] {
      if (++processed == 10) RequestStop(SIGTERM);
    });
    ADD_FAILURE() << "the server never answers";
  } catch (const EStopped& e) {
    EXPECT_EQ(e.signal_number(), SIGTERM);
  }
  // The request belongs to no object here and would otherwise still stand for the tests that
  // follow.
  ClearStopRequest();
  EXPECT_GE(processed, 10);
  // Leaves room for up to nine more runs after the request before the send counts as not stopping.
  EXPECT_LT(processed, 20) << "the send went on after the stop";
}

TEST(CupsServer, AJobWithoutItsSpoolFileFailsNamingThePrinter) {
  FrozenServer frozen;
  TempDir dir;
  CupsJobSetup setup;
  setup.queue = "office";
  try {
    SendCupsJob(setup, "Tools.pas", dir / "missing.pdf");
    ADD_FAILURE() << "no file to send";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("printer \"office\""), std::string::npos) << e.what();
  }
}

TEST(CupsServer, TheTimeLimitComesFromTheEnvironment) {
  struct Case {
    // Only a whole positive number is taken. Zero, a negative, trailing letters and an empty text
    // all give the default of 30, as does an unset variable.
    const char* value;  // nullptr: unset
    int seconds;
  } cases[] = {{nullptr, 30}, {"2", 2}, {"120", 120}, {"0", 30}, {"-5", 30}, {"5s", 30}, {"", 30}};
  const char* saved = std::getenv("QPL_CUPS_TIMEOUT");
  // The text is copied before the loop changes the variable; afterwards saved only tells whether
  // it had been set.
  const std::string old = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      ::setenv("QPL_CUPS_TIMEOUT", c.value, 1);
    else
      ::unsetenv("QPL_CUPS_TIMEOUT");
    // The limit has to be read anew at each call: a value kept from the first case would fail the
    // second.
    EXPECT_EQ(CupsTimeout(), c.seconds);
  }
  if (saved)
    ::setenv("QPL_CUPS_TIMEOUT", old.c_str(), 1);
  else
    ::unsetenv("QPL_CUPS_TIMEOUT");
}

}  // namespace
}  // namespace qpl::test
