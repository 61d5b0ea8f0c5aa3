#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/help_folders.h"

#include "support/form_fixture.h"
#include "support/settings_fixture.h"

namespace qpl::test {
namespace {

// The installed desktop entry starts the program in the installed help folder, so
// that the first start records where the help is. Without the window only
// qpl-print, its man page and its completion are installed.
TEST(Install, ProgramsHelpDesktopEntryIconAndManPage) {
  TempDir prefix;
  const std::string build = std::filesystem::path(QPL_BIN_DIR).parent_path().string();
  const std::string command = "unset DESTDIR; cmake --install '" + build + "' --prefix '" +
                              prefix.path().string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto& p = prefix.path();
  for (const char* file :
       {"bin/qpl-print", "share/man/man1/qpl-print.1.gz", "share/doc/qpl/copyright",
        "share/doc/qpl/changelog.gz", "share/bash-completion/completions/qpl-print"})
    EXPECT_TRUE(std::filesystem::is_regular_file(p / file)) << file;
  // qpl-print prints to CUPS by itself: nothing is installed beside it to load.
  EXPECT_FALSE(std::filesystem::exists(p / "lib/qpl"));
  // The package recommends what users of lp and of a shell's completion expect.
  const std::string cpack = ReadFileBytes(build + "/CPackConfig.cmake");
  EXPECT_NE(cpack.find("set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"cups-client, bash-completion, "),
            std::string::npos);
  const std::string cups = "'" + (p / "bin/qpl-print").string() + "' -q -P qpl-no-such-printer '" +
                           prefix.Write("notes.txt", "a line\n") +
                           "' 2>&1 | grep -Eq 'There is no printer \"qpl-no-such-printer\"|"
                           "CUPS cannot be reached at .* \\(printer \"qpl-no-such-printer\"\\)'";
  EXPECT_EQ(std::system(cups.c_str()), 0) << cups;
#if !QPL_TESTS_WITH_GUI
  EXPECT_FALSE(std::filesystem::exists(p / "bin/qpl"));
  return;
#endif
  for (const char* file :
       {"bin/qpl", "share/qpl/help/qpl-32.hlp", "share/applications/qpl.desktop",
        "share/icons/hicolor/scalable/apps/qpl.svg", "share/man/man1/qpl.1.gz",
        "share/mime/packages/qpl.xml", "share/metainfo/org.example.qpl.metainfo.xml"})
    EXPECT_TRUE(std::filesystem::is_regular_file(p / file)) << file;
  const std::string desktop = ReadFileBytes((p / "share/applications/qpl.desktop").string());
  EXPECT_NE(desktop.find("\nExec=qpl %f\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nPath=" + (p / "share/qpl/help").string() + "\n"), std::string::npos)
      << desktop;
  EXPECT_NE(desktop.find("\nIcon=qpl\n"), std::string::npos) << desktop;
  // The entry claims no text type: a type it claims is one it may become the
  // default opener of, and a Pascal source belongs to an editor.
  const std::size_t mime = desktop.find("\nMimeType=");
  ASSERT_NE(mime, std::string::npos) << desktop;
  const std::string types = desktop.substr(mime + 10, desktop.find('\n', mime + 1) - mime - 10);
  EXPECT_EQ(types, "application/x-delphi-form;");
  // The one version: the metainfo's release is the programs' version.
  const std::string metainfo =
      ReadFileBytes((p / "share/metainfo/org.example.qpl.metainfo.xml").string());
  EXPECT_NE(metainfo.find("<release version=\"" QPL_VERSION "\""), std::string::npos) << metainfo;
  // Started anywhere else, the installed program finds its help beside bin/.
  EXPECT_EQ(
      HelpFoldersFor((p / "bin/qpl").string()),
      std::vector<std::string>{std::filesystem::weakly_canonical(p / "share/qpl/help").string()});
}

}  // namespace
}  // namespace qpl::test
