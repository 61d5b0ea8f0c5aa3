/*
 * Follows a stop request through its life: made with a signal number, seen by the queries, thrown
 * as EStopped, then cleared. No signal is raised; RequestStop is called directly.
 */
#include "host/stop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "host/errors.h"

namespace qpl::test {
namespace {

TEST(StopRequest, EndsTheCommandWithTheSignalThatAskedUntilItIsCleared) {
  struct Case {
    int signal;  // -1: no request
    bool requested;
    int signal_number;
    const char* message;
  } cases[] = {{-1, false, 0, ""},
               {0, true, 0, "Stopped"},
               {SIGTERM, true, SIGTERM, "Stopped by SIGTERM"},
               {SIGHUP, true, SIGHUP, "Stopped by SIGHUP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    if (c.signal >= 0) RequestStop(c.signal);
    EXPECT_EQ(StopRequested(), c.requested);
    EXPECT_EQ(StopSignal(), c.signal_number);
    try {
      ThrowIfStopRequested();
      // Reached only when nothing was thrown, so a request that is not acted on fails here.
      EXPECT_FALSE(c.requested);
    } catch (const EStopped& e) {
      EXPECT_TRUE(c.requested);
      EXPECT_EQ(e.signal_number(), c.signal_number);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The request outlives the loop's turn, so the next case needs it cleared.
    ClearStopRequest();
    EXPECT_FALSE(StopRequested());
    EXPECT_NO_THROW(ThrowIfStopRequested());
  }
}

}  // namespace
}  // namespace qpl::test
