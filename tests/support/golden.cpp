#include "support/golden.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(QPL_SOURCE_DIR) / "tests" / "golden" / name;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string Diff(const std::filesystem::path& golden, const std::filesystem::path& actual) {
  const std::string command = "diff -u '" + golden.string() + "' '" + actual.string() + "' 2>&1";
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace

testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual) {
  const auto path = GoldenPath(name);
  const char* update = std::getenv("QPL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    Spill(path, actual);
    return testing::AssertionSuccess() << "rewrote " << path;
  }
  if (!std::filesystem::exists(path))
    return testing::AssertionFailure()
           << path << " is missing; write it with QPL_UPDATE_GOLDEN=1 ctest --preset dev -R Golden";
  const std::string golden = Slurp(path);
  if (golden == actual) return testing::AssertionSuccess();
  TempDir dir;
  const auto actual_path = dir.path() / name;
  Spill(actual_path, actual);
  return testing::AssertionFailure()
         << "trace differs from " << path << ":\n"
         << Diff(path, actual_path)
         << "If the change is right: QPL_UPDATE_GOLDEN=1 ctest --preset dev -R Golden";
}

}  // namespace qpl::test
