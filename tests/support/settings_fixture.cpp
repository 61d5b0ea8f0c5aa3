/*
 * Holds a form over a settings file that a test can read, overwrite and reopen, and reruns a
 * permission test under another user. Restart builds the form from the current file, so text given
 * to WriteSettings is there for the next form to load. The rerun goes through the shell: find a
 * tool that really switches user, then start this same binary filtered to the running test.
 */
#include "support/settings_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qpl::test {

SettingsFixture::SettingsFixture(std::string path)
    : settings_path(path.empty() ? dir / "THEQPL32.INI" : std::move(path)) {
  Restart();
}

void SettingsFixture::Restart() {
  // Destroys the old form first; the assignment alone would build the new one while the old still
  // exists.
  form.reset();
  form = std::make_unique<TForm1>(Services(settings_path));
}

std::string SettingsFixture::Settings() const { return ReadFileBytes(settings_path); }

void SettingsFixture::WriteSettings(const std::string& text) const {
  std::ofstream out(settings_path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string SettingsFixture::Boxes() const {
  const TCheckBox* boxes[] = {&form->CheckBox1, &form->CheckBox2, &form->CheckBox3,
                              &form->CheckBox4, &form->CheckBox5, &form->CheckBox6};
  std::string s;
  for (const TCheckBox* b : boxes) s += b->Checked() ? '1' : '0';
  return s;
}

namespace {

constexpr const char* kChildMarker = "QPL_TEST_UNPRIVILEGED_CHILD";

// Gives the command's exit code, or -1 when it could not be started or was ended by a signal.
int Run(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

bool RunAsUnprivilegedUser(std::string& skip_reason, bool& child_failed) {
  child_failed = false;
  if (::geteuid() != 0) return true;
  // The marker stops a child that is still root from starting a child of its own, and so on
  // without end.
  if (std::getenv(kChildMarker)) return true;  // still root: the tools did not switch

  const std::string drop_setpriv = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string drop_runuser = "runuser -u nobody --";
  std::string drop;
  for (const std::string& d : {drop_setpriv, drop_runuser}) {
    // The probe succeeds only if the tool exists, runs and leaves a user id other than 0.
    if (Run(d + " /bin/sh -c 'test $(id -u) -ne 0' >/dev/null 2>&1") == 0) {
      drop = d;
      break;
    }
  }
  if (drop.empty()) {
    skip_reason = "cannot run as a non-root user (neither setpriv nor runuser works)";
    return false;
  }
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    skip_reason = "cannot find the test binary";
    return false;
  }
  // readlink writes no terminating zero; the byte held back above leaves room for it.
  exe[n] = '\0';
  // There is a current test only while one runs, so the call has to come from a test's body.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  // The child must not depend on root's folders: its temporary folders go to /tmp.
  std::string command = "cd /tmp && env " + std::string(kChildMarker) + "=1 TMPDIR=/tmp " + drop +
                        " '" + exe + "' --gtest_filter='" + filter +
                        "' >/tmp/qpl-unprivileged-$$.log 2>&1;" +
                        " rc=$?; if [ $rc -ne 0 ]; then cat /tmp/qpl-unprivileged-$$.log; fi;" +
                        " rm -f /tmp/qpl-unprivileged-$$.log; exit $rc";
  // The shell line ends with the test's own code, not that of cat or rm. False with an empty
  // skip_reason tells the caller that the child ran.
  child_failed = Run(command) != 0;
  return false;
}

}  // namespace qpl::test
