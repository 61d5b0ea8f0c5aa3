#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "host/runtime.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

struct CommandResult {
  // Stays -1 when the shell cannot be started; a command that did not exit normally gets -1 too.
  int status = -1;
  std::string out;
};

// Runs qpl-print with the arguments (already quoted for the shell).
CommandResult QplPrint(const std::string& args, const std::string& err_file) {
  CommandResult r;
  // The shell empties err_file on every run, so a loop can reuse one name and still see only the
  // latest messages.
  const std::string command = std::string(QPL_BIN_DIR "/qpl-print ") + args + " 2>" + err_file;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(FormToText, WritesTheTextFormToStandardOutput) {
  TempDir dir;
  const CommandResult r =
      QplPrint("--form-to-text '" QPL_SOURCE_DIR "/examples/demo/app/Main.dfm'", dir / "err");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ReadWholeFile(QPL_SOURCE_DIR "/scripts/forms/Main.txt"));
  EXPECT_EQ(ReadWholeFile(dir / "err"), "");
}

TEST(FormToText, WritesAFormSavedAsTextUnchanged) {
  TempDir dir;
  // One text has CRLF line ends, the other a UTF-8 byte order mark, LF and no final line end. The
  // literal is split after \x9F because the following e would otherwise be read as a hex digit.
  for (const std::string& text :
       {std::string("object Form1: TForm1\r\n  Caption = 'Hi'\r\nend\r\n"),
        std::string("\xEF\xBB\xBFobject Form1: TForm1\n  Caption = 'Gr\xC3\xB6\xC3\x9F"
                    "e'\nend")}) {
    const std::string path = dir.Write("Text.lfm", text);
    const CommandResult r = QplPrint("--form-to-text '" + path + "'", dir / "err");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(ReadWholeFile(dir / "err"), "");
  }
}

TEST(FormToText, FailsWithTheReasonOnStandardError) {
  TempDir dir;
  const std::string no_form = dir.Write("Unit.dfm", "unit Main;\r\nend.\r\n");
  struct Case {
    std::string path, reason;
  } cases[] = {
      {no_form, "Not a binary form file"},
      {dir / "Missing.dfm", "Cannot open file"},
  };
  for (const Case& c : cases) {
    const CommandResult r = QplPrint("--form-to-text '" + c.path + "'", dir / "err");
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    const std::string err = ReadWholeFile(dir / "err");
    EXPECT_NE(err.find(c.path), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace qpl::test
