// The window's command line: what is answered before Qt starts, and the file.

#include "gui/window_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qpl {
namespace {

TEST(WindowArguments, HelpAndVersionAreAnsweredWhateverElseIsGiven) {
  struct Case {
    std::vector<std::string> args;
    WindowAnswer answer;
  } cases[] = {
      {{"qpl"}, WindowAnswer::None},
      {{"qpl", "Tools.pas"}, WindowAnswer::None},
      {{"qpl", "--help"}, WindowAnswer::Help},
      {{"qpl", "-h"}, WindowAnswer::Help},
      {{"qpl", "--version"}, WindowAnswer::Version},
      {{"qpl", "-V"}, WindowAnswer::Version},
      // Before any check of the rest: an unknown option, Qt's own, a file.
      {{"qpl", "--frob", "-platform", "xcb", "Tools.pas", "--version"}, WindowAnswer::Version},
      {{"qpl", "-V", "--help"}, WindowAnswer::Version},
      // After "--" it is a file's name.
      {{"qpl", "--", "--help"}, WindowAnswer::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(EarlyAnswer(c.args), c.answer);
  }
  EXPECT_EQ(std::string(WindowUsage()).rfind("Usage: qpl [FILE]\n", 0), 0u);
}

TEST(WindowArguments, OneFileMadeAbsoluteOrAOneLineUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::optional<std::string> error;
  } cases[] = {
      {{"qpl"}, "", std::nullopt},
      {{"qpl", "/home/ann/demo/Tools.pas"}, "/home/ann/demo/Tools.pas", std::nullopt},
      {{"qpl", "lib/Tools.pas"}, "/work/start/lib/Tools.pas", std::nullopt},
      {{"qpl", "--", "-odd.pas"}, "/work/start/-odd.pas", std::nullopt},
      {{"qpl", "-"}, "/work/start/-", std::nullopt},
      {{"qpl", "--frob", "Tools.pas"}, "", "unknown option '--frob'"},
      {{"qpl", "Tools.pas", "-x"}, "", "unknown option '-x'"},
      {{"qpl", "a.pas", "b.pas"}, "", "one file at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const WindowFile given = FileArgument(c.args, "/work/start");
    EXPECT_EQ(given.error, c.error);
    if (!c.error) {
      EXPECT_EQ(given.file, c.file);
    }
  }
}

// What is left once Qt's own options are taken out is read before Qt starts:
// Qt's options with their values go, every other word stays.
TEST(WindowArguments, QtsOwnOptionsAreLeftOutBeforeQtStarts) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> left;
  } cases[] = {
      {{"qpl", "-platform", "offscreen", "Tools.pas"}, {"qpl", "Tools.pas"}},
      {{"qpl", "--style=x"}, {"qpl", "--style=x"}},
      {{"qpl", "--style", "fusion", "-reverse", "--frob"}, {"qpl", "--frob"}},
      {{"qpl", "-display", ":1", "-geometry", "10x10", "a.pas"}, {"qpl", "a.pas"}},
      {{"qpl", "--", "-platform", "x"}, {"qpl", "--", "-platform", "x"}},
      {{"qpl", "-x"}, {"qpl", "-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(WithoutQtOptions(c.args), c.left);
  }
}

}  // namespace
}  // namespace qpl
