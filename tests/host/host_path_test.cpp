/*
 * Checks ResolveHostPath and FileExists against a small tree built in a temporary folder. Relative
 * names are looked up from the process's working directory, so the test moves into app before it
 * walks the table and moves back at the end. Each name goes through both functions, whose answers
 * part ways for folders.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "host/runtime.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// Names as Windows projects write them, looked up from a project's folder.
TEST(HostPath, FindsWindowsNamesOnACaseSensitiveFileSystem) {
  TempDir dir;
  dir.Write("app/Demo.dpr", "");
  dir.Write("app/main.pas", "");
  dir.Write("lib/Tools.pas", "");
  dir.Write("Both/one.pas", "");
  dir.Write("Both/ONE.pas", "");
  std::filesystem::create_directories(dir.path() / "app/sub");
  // The working directory belongs to the whole process: without the way back, tests that run later
  // in it would start inside this temporary folder.
  const std::string saved = GetDir();
  ASSERT_EQ(::chdir((dir.path() / "app").c_str()), 0);

  struct Case {
    std::string name;
    std::optional<std::string> resolved;  // nullopt: not found
    // False for a folder even though it resolves: "sub\\" becomes "sub/", yet FileExists denies
    // it.
    bool is_file;
  } cases[] = {
      {"main.pas", "main.pas", true},
      {"Main.PAS", "main.pas", true},
      {"..\\lib\\Tools.pas", "../lib/Tools.pas", true},
      {"..\\LIB\\tools.PAS", "../lib/Tools.pas", true},
      {"../lib/Tools.pas", "../lib/Tools.pas", true},
      {".\\MAIN.pas", "main.pas", true},
      {dir / "APP\\demo.DPR", dir / "app/Demo.dpr", true},
      // Two spellings on disk, a third asked for: always the same one.
      {"..\\both\\One.pas", "../Both/ONE.pas", true},
      {"sub", "sub", false},
      {"sub\\", "sub/", false},
      {"Gone.pas", std::nullopt, false},
      {"..\\lib\\Gone.pas", std::nullopt, false},
      {"C:\\Src\\main.pas", std::nullopt, false},
      {"", std::nullopt, false},
      {"Customer Orders", std::nullopt, false},
      {std::string("main.pas\0.txt", 13), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    EXPECT_EQ(ResolveHostPath(c.name), c.resolved);
    EXPECT_EQ(FileExists(c.name), c.is_file);
  }
  ASSERT_EQ(::chdir(saved.c_str()), 0);
}

}  // namespace
}  // namespace qpl::test
