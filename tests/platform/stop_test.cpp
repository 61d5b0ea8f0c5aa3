#include "platform/stop.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/errors.h"

namespace qpl::test {
namespace {

// What the program that loaded a module has asked for, as the module sees it.
int g_program_request = -1;
bool ProgramRequest(int* signal_number) {
  *signal_number = g_program_request;
  return g_program_request >= 0;
}

TEST(StopRequest, AModuleSeesTheRequestOfTheProgramThatLoadedIt) {
  struct Case {
    int program;  // -1: no request
    bool requested;
    int signal;
  } cases[] = {{-1, false, 0}, {SIGTERM, true, SIGTERM}, {0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    g_program_request = c.program;
    TakeStopRequestsFrom(ProgramRequest);
    EXPECT_EQ(StopRequested(), c.requested);
    EXPECT_EQ(StopSignal(), c.signal);
    try {
      ThrowIfStopRequested();
      EXPECT_FALSE(c.requested);
    } catch (const EStopped& e) {
      EXPECT_TRUE(c.requested);
      EXPECT_EQ(e.signal_number(), c.signal);
    }
    TakeStopRequestsFrom(nullptr);
    ClearStopRequest();
  }
  // A request of the module's own stands without the program's.
  RequestStop(SIGHUP);
  g_program_request = -1;
  TakeStopRequestsFrom(ProgramRequest);
  EXPECT_EQ(StopSignal(), SIGHUP);
  TakeStopRequestsFrom(nullptr);
  ClearStopRequest();
  EXPECT_FALSE(StopRequested());
}

}  // namespace
}  // namespace qpl::test
