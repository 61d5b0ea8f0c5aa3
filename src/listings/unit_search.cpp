/*
 * The constructor lists each folder it can open and files every Pascal source in by_name_ under
 * its upper-cased stem, with the folder's index and extension rank. Find upper-cases the name,
 * looks up that one entry and takes its smallest candidate. Files added or removed after
 * construction go unnoticed.
 */
#include "listings/unit_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "platform/runtime.h"
#include "platform/stop.h"

namespace qpl {
namespace {

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
}

// 0 for a .pas file, 1 for a .pp file, in any letter case; -1 for any other.
int ExtensionRank(const std::string& upper) {
  auto ends = [&](std::string_view ext) {
    // Strictly longer, so a file named just ".pas" has no stem and gets -1.
    return upper.size() > ext.size() &&
           upper.compare(upper.size() - ext.size(), ext.size(), ext) == 0;
  };
  if (ends(".PAS")) return 0;
  if (ends(".PP")) return 1;
  return -1;
}

bool IsRegular(const dirent& entry, const std::string& path) {
  if (entry.d_type == DT_REG) return true;
  // A link, or an entry whose type the file system doesn't report, needs stat, which follows
  // links: one to a regular file counts, a dangling one doesn't.
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

UnitSearch::UnitSearch(const std::vector<std::string>& folders) {
  for (std::size_t i = 0; i < folders.size(); ++i) {
    ThrowIfStopRequested();
    std::string folder = folders[i];
    if (!folder.empty()) {
      auto resolved = ResolveHostPath(folder);
      if (!resolved) continue;
      folder = *resolved;
    }
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      const std::string upper = UpperCase(name);
      const int rank = ExtensionRank(upper);
      if (rank < 0) continue;
      const std::string path = InFolder(folder, name);
      if (!IsRegular(*entry, path)) continue;
      // "Unit1.pas" has 9 characters and rank 0, so dot is 5 and the stem "Unit1".
      const std::size_t dot = name.size() - (rank == 0 ? 4 : 3);
      by_name_[upper.substr(0, dot)].push_back({i, rank, name.substr(0, dot), path});
    }
  }
}

std::optional<std::string> UnitSearch::Find(std::string_view name) const {
  ThrowIfStopRequested();
  const auto it = by_name_.find(UpperCase(name));
  if (it == by_name_.end()) return std::nullopt;
  auto order = [&](const Candidate& c) {
    // Compared left to right: a .pp in folder 0 beats a .pas in folder 1, and exact spelling
    // decides only within one folder and extension.
    return std::make_tuple(c.folder, c.extension, c.stem == name ? 0 : 1);
  };
  const auto best =
      std::min_element(it->second.begin(), it->second.end(),
                       [&](const Candidate& a, const Candidate& b) { return order(a) < order(b); });
  if (best == it->second.end()) return std::nullopt;
  return best->path;
}

}  // namespace qpl
