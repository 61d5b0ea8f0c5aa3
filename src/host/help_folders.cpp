#include "host/help_folders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qpl {
namespace {

namespace fs = std::filesystem;

// The source folder a CMake build folder was configured from.
fs::path CMakeSource(const fs::path& build) {
  std::ifstream cache(build / "CMakeCache.txt");
  constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(kKey)) return fs::path(line.substr(kKey.size()));
  }
  return {};
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

std::string ExecutablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::vector<std::string> HelpFoldersFor(const std::string& executable) {
  std::vector<std::string> out;
  if (executable.empty()) return out;
  auto add = [&](const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(folder, ec);
    if (ec) p = folder.lexically_normal();
    if (IsFolder(p) && std::find(out.begin(), out.end(), p.string()) == out.end())
      out.push_back(p.string());
  };
  const fs::path bin = fs::path(executable).parent_path();
  add(bin.parent_path() / "share" / "qpl" / "help");
  // A build tree: bin/ is in the build folder, or the build folder is itself bin/
  // (a copy of the programs made there); a few levels up is enough.
  fs::path folder = bin;
  for (int up = 0; up < 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
    if (fs::path source = CMakeSource(folder); !source.empty()) add(source / "help");
    std::error_code ec;
    if (fs::is_regular_file(folder / "CMakeLists.txt", ec)) add(folder / "help");
    if (folder == folder.parent_path()) break;
  }
  return out;
}

}  // namespace qpl
