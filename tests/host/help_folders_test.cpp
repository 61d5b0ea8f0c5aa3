// The program's own help folders: the installed one beside bin/, and the source's
// help/ for a program in a build tree.

#include "host/help_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

std::string Canonical(const std::string& p) { return fs::weakly_canonical(p).string(); }

TEST(HelpFolders, InstalledLayoutBuildTreesAndNeither) {
  TempDir d;
  // Installed under a prefix.
  d.Write("usr/bin/qpl", "");
  d.Write("usr/share/qpl/help/qpl-32.hlp", "<html></html>");
  // A CMake build folder outside the source it was configured from.
  d.Write("src/CMakeLists.txt", "");
  d.Write("src/help/qpl-32.hlp", "<html></html>");
  d.Write("out/dev/bin/qpl", "");
  d.Write("out/dev/CMakeCache.txt",
          "# This is the CMakeCache file.\nCMAKE_BUILD_TYPE:STRING=Debug\n"
          "CMAKE_HOME_DIRECTORY:INTERNAL=" +
              (d.path() / "src").string() + "\n");
  // The programs copied into build/bin of the source tree.
  d.Write("src/build/bin/qpl", "");
  // Neither: a program on its own, or one whose share/qpl/help is missing.
  d.Write("alone/bin/qpl", "");

  struct Case {
    const char* executable;
    std::vector<std::string> folders;
  } cases[] = {
      {"usr/bin/qpl", {Canonical(d / "usr/share/qpl/help")}},
      {"out/dev/bin/qpl", {Canonical(d / "src/help")}},
      {"src/build/bin/qpl", {Canonical(d / "src/help")}},
      {"alone/bin/qpl", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HelpFoldersFor(d / c.executable), c.folders) << c.executable;
  EXPECT_TRUE(HelpFoldersFor("").empty());
}

// This test binary lies in a build tree: the source's help folder is found from it.
TEST(HelpFolders, TheRunningProgramInItsBuildTreeFindsTheSourcesHelp) {
  const std::string self = ExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(Canonical(fs::path(self).parent_path().string()), Canonical(QPL_BIN_DIR));
  const std::vector<std::string> folders = HelpFoldersFor(self);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.back(), Canonical(std::string(QPL_SOURCE_DIR) + "/help"));
}

}  // namespace
}  // namespace qpl::test
