#include "gui/quit_on_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/stop.h"

#include "support/form_fixture.h"
#include "support/qt_app.h"

namespace qpl::test {
namespace {

void (*HandlerOf(int signal_number))(int) {
  struct sigaction now {};
  ::sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

// Each signal is a stop request at once, and reaches the event loop; the
// handlers found before are back afterwards.
TEST(QuitOnSignals, ASignalIsAStopRequestAndReachesTheEventLoop) {
  EnsureQtApplication();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ClearStopRequest();
    const auto before = HandlerOf(sig);
    std::vector<int> seen;
    {
      QuitOnSignals on_signals([&](int s) { seen.push_back(s); });
      ASSERT_NE(HandlerOf(sig), before);
      ::raise(sig);
      EXPECT_TRUE(StopRequested()) << "before the event loop runs";
      for (int i = 0; i < 200 && seen.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      EXPECT_EQ(seen, std::vector<int>{sig});
      EXPECT_EQ(on_signals.Signal(), sig);
    }
    EXPECT_EQ(HandlerOf(sig), before);
  }
  ClearStopRequest();
}

// The window started from a terminal ends on Ctrl-C or kill as from its close
// box, with the signal's exit status, not killed where it stands.
TEST(QuitOnSignals, TheWindowQuitsOnASignalWithItsStatus) {
  TempDir dir;
  const std::string settings = dir / "THEQPL32.INI";
  const std::string qpl = std::string(QPL_BIN_DIR) + "/qpl";
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(settings);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
      ::execl(qpl.c_str(), qpl.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The settings file is written once the window is set up, signals and all.
    for (int i = 0; i < 1000 && !std::filesystem::exists(settings); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(settings)) << "the window did not start";
    ::kill(pid, sig);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 1000 && done == 0; ++i) {
      done = ::waitpid(pid, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the window did not end after the signal";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
  }
}

}  // namespace
}  // namespace qpl::test
