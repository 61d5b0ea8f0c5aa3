#include "platform/cups_server.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// A server address where nothing listens, for this test only.
struct NoServer {
  TempDir dir;
  std::string socket = dir / "cups.sock";
  NoServer() { cupsSetServer(socket.c_str()); }
  ~NoServer() { cupsSetServer(nullptr); }
};

TEST(CupsServer, AServerThatIsNotThereIsSaidSoNamingThePrinter) {
  NoServer none;
  for (const char* printer : {"office", ""}) {
    SCOPED_TRACE(printer);
    try {
      CheckCupsQueue(printer);
      ADD_FAILURE() << "no server, no queue";
    } catch (const EInOutError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("CUPS cannot be reached at " + none.socket, 0), 0u) << what;
      EXPECT_EQ(what.find("(printer \"office\")") != std::string::npos, *printer != '\0') << what;
      EXPECT_EQ(what.find("There is no printer"), std::string::npos) << what;
    }
  }
}

TEST(CupsServer, TheTimeLimitComesFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    int seconds;
  } cases[] = {{nullptr, 30}, {"2", 2}, {"120", 120}, {"0", 30}, {"-5", 30}, {"5s", 30}, {"", 30}};
  const char* saved = std::getenv("QPL_CUPS_TIMEOUT");
  const std::string old = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      ::setenv("QPL_CUPS_TIMEOUT", c.value, 1);
    else
      ::unsetenv("QPL_CUPS_TIMEOUT");
    EXPECT_EQ(CupsTimeout(), c.seconds);
  }
  if (saved)
    ::setenv("QPL_CUPS_TIMEOUT", old.c_str(), 1);
  else
    ::unsetenv("QPL_CUPS_TIMEOUT");
}

}  // namespace
}  // namespace qpl::test
