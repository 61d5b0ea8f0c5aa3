// The texts the platform makes for pages and messages read the same in every
// locale: the date and time of headers and footers, and the system's reasons.

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "host/file_io.h"
#include "host/runtime.h"

namespace qpl::test {
namespace {

TEST(LocaleIndependence, DatesAndSystemReasonsAreTheCLocales) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  const std::string date = DateTimeToStr(1600000000);
  const std::string reason = SystemReason(ENOENT);
  EXPECT_EQ(reason, "No such file or directory");
  int tried = 0;
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;  // not generated here
    ++tried;
    EXPECT_EQ(DateTimeToStr(1600000000), date) << locale;
    EXPECT_EQ(SystemReason(ENOENT), reason) << locale;
  }
  std::setlocale(LC_ALL, saved.c_str());
  if (tried == 0) GTEST_SKIP() << "no de_DE or fr_FR locale (scripts/install-deps.sh makes them)";
}

}  // namespace
}  // namespace qpl::test
