#pragma once
// A TForm1 as the program creates it (every check box unchecked) over recording
// services and a settings file in a scoped temporary folder, and a way to run a
// test's body as a user other than root.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/form1.h"
#include "support/form_fixture.h"

namespace qpl::test {

struct SettingsFixture : FormServicesOf<RecordingPrinter> {
  // The settings file is dir/THEQPL32.INI (not created) unless path is given.
  explicit SettingsFixture(std::string path = "");

  TempDir dir;
  std::string settings_path;
  std::unique_ptr<TForm1> form;

  // A new window over the same services and file, as at the next start.
  void Restart();
  // The settings file's bytes; "" when it does not exist.
  std::string Settings() const;
  void WriteSettings(const std::string& text) const;
  // The states of CheckBox1 .. CheckBox6 as "101100".
  std::string Boxes() const;
};

// Runs a permission test as a user that permissions apply to. Returns true when
// the calling test should run its checks itself (not root, or already the
// re-executed child). As root it re-executes this test binary, filtered to the
// current test, as the user nobody (setpriv, else runuser) and reports the child's
// result as this test's; skip_reason is set when neither tool works.
bool RunAsUnprivilegedUser(std::string& skip_reason, bool& child_failed);

// Opens the body of a permission test with RunAsUnprivilegedUser: as root, the
// test ends here with the re-executed child's result, or is skipped when no user
// switch works.
#define QPL_RUN_AS_UNPRIVILEGED_USER()                                                 \
  do {                                                                                 \
    std::string qpl_skip_reason;                                                       \
    bool qpl_child_failed = false;                                                     \
    if (!::qpl::test::RunAsUnprivilegedUser(qpl_skip_reason, qpl_child_failed)) {      \
      if (!qpl_skip_reason.empty()) GTEST_SKIP() << qpl_skip_reason;                   \
      EXPECT_FALSE(qpl_child_failed) << "the test failed when run as the user nobody"; \
      return;                                                                          \
    }                                                                                  \
  } while (false)

}  // namespace qpl::test
