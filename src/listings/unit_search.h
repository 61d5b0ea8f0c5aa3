#pragma once
// Where a program's bare unit names are found: name.pas, else name.pp, in the
// first of its search folders that holds one, in any letter case.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qpl {

// Each search folder is listed once, when the search is made, so that finding n
// names in m folders costs n + m steps, not n × m; a name is then found without
// asking the file system again. A folder is taken as ResolveHostPath finds it
// (backslashes, letter case); "" is the current folder. Only regular files
// count, and of two files whose names differ in letter case only, the one
// spelled as the name is.
class UnitSearch {
 public:
  // Throws EStopped (stop.h) when a stop is requested while the folders are
  // listed.
  explicit UnitSearch(const std::vector<std::string>& folders);

  // The unit's file, as its folder was given and the file is spelled on disk;
  // nullopt when no folder holds it (Forms, SysUtils: the libraries' units).
  std::optional<std::string> Find(std::string_view name) const;

 private:
  struct Candidate {
    std::size_t folder;  // its place in the search
    int extension;       // 0: .pas, 1: .pp
    std::string stem;    // the file's name without the extension, as on disk
    std::string path;
  };
  // By the upper-cased stem.
  std::unordered_map<std::string, std::vector<Candidate>> by_name_;
};

}  // namespace qpl
