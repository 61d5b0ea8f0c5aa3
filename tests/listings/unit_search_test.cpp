/*
 * Checks how a unit's name is resolved to the path of its source file through an ordered list of
 * folders. Each test writes a small tree in a temporary folder, builds a search over it and
 * compares what Find returns with the expected path or nullopt. Files must be in place before the
 * search is built, since Find answers from what the constructor read. A stop request is state
 * outside the search object, so the test that raises one also clears it.
 */
#include "listings/unit_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/stop.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

TEST(UnitSearch, FindsTheFirstFolderThatHoldsTheUnitInAnyCase) {
  TempDir dir;
  dir.Write("app/Main.pas", "");
  dir.Write("app/tools.pp", "");
  dir.Write("lib/Tools.pas", "");
  dir.Write("lib/Both.pp", "");
  dir.Write("lib/both.PAS", "");
  // These two names differ only in letter case, so the test needs a file system that keeps them
  // apart; each spelling must then find its own file.
  dir.Write("lib/Exact.pas", "");
  dir.Write("lib/EXACT.pas", "");
  dir.Write("Shared/Common.pas", "");
  fs::create_directories(dir / "lib/Folder.pas");
  fs::create_symlink("Tools.pas", dir / "lib/Linked.pas");
  // Link targets are relative to lib: Linked.pas reaches lib/Tools.pas and is found under its own
  // name, while this one reaches nothing and must not be found.
  fs::create_symlink("nowhere.pas", dir / "lib/Dangling.pas");
  // A folder that does not exist must not make the constructor throw.
  const UnitSearch search({dir / "app", dir / "lib", dir / "shared", dir / "missing"});
  struct Case {
    const char* name;
    std::optional<std::string> found;  // below dir
  } cases[] = {
      {"Main", "app/Main.pas"},
      {"MAIN", "app/Main.pas"},
      {"Tools", "app/tools.pp"},  // the earlier folder wins over .pas in a later one
      {"both", "lib/both.PAS"},   // .pas before .pp in one folder
      {"Exact", "lib/Exact.pas"},
      {"EXACT", "lib/EXACT.pas"},
      {"Common", "Shared/Common.pas"},  // the folder found in another letter case
      {"Linked", "lib/Linked.pas"},
      {"Dangling", std::nullopt},
      {"Folder", std::nullopt},
      {"Forms", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = search.Find(c.name);
    if (c.found)
      EXPECT_EQ(found, dir / *c.found);
    else
      EXPECT_EQ(found, std::nullopt);
  }
}

// 3,000 names in 3,000 folders: each folder is listed once when the search is
// made, and the names are then found without the file system, which is gone.
TEST(UnitSearch, ListsEachFolderOnceAndFindsNamesWithoutTheFileSystem) {
  constexpr int kFolders = 3000;
  TempDir dir;
  std::vector<std::string> folders;
  for (int i = 0; i < kFolders; ++i) {
    folders.push_back(dir / ("f" + std::to_string(i)));
    fs::create_directory(folders.back());
  }
  for (int i = 0; i < kFolders; i += 3)
    dir.Write("f" + std::to_string(i) + "/U" + std::to_string(i) + ".pas", "");
  const UnitSearch search(folders);
  fs::remove_all(dir.path());
  fs::create_directory(dir.path());
  for (int i = 0; i < kFolders; ++i) {
    // Asked for in lower case, the name must come back as spelled on disk: u3 gives f3/U3.pas, u4
    // gives nothing.
    const std::string name = "u" + std::to_string(i);
    const auto found = search.Find(name);
    if (i % 3 == 0)
      EXPECT_EQ(found, folders[static_cast<std::size_t>(i)] + "/U" + std::to_string(i) + ".pas");
    else
      EXPECT_EQ(found, std::nullopt) << name;
  }
}

TEST(UnitSearch, AStopRequestEndsTheSearch) {
  TempDir dir;
  dir.Write("lib/Tools.pas", "");
  RequestStop(SIGINT);
  EXPECT_THROW(UnitSearch({dir / "lib"}), EStopped);
  // Without this the next constructor would throw too.
  ClearStopRequest();
  const UnitSearch search({dir / "lib"});
  RequestStop(SIGINT);
  EXPECT_THROW(search.Find("Tools"), EStopped);
  ClearStopRequest();
  // The search that threw still answers once the request is cleared.
  EXPECT_EQ(search.Find("Tools"), dir / "lib/Tools.pas");
}

}  // namespace
}  // namespace qpl::test
