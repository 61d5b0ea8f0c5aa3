/*
 * A check starts by deleting the trace an earlier mismatch kept, so that one found afterwards
 * comes from the latest run. The environment then decides between rewriting the stored file and
 * comparing byte for byte. When comparing, the new trace goes to disk only on a difference, where
 * it also serves as input to diff.
 */
#include "support/golden.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

constexpr std::string_view kUpdateHint =
    "If the change is right: QPL_UPDATE_GOLDEN=1 ctest --preset dev -R Golden";

bool Spill(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing here brings a late write error into the stream state, where the destructor would drop
  // it; a file that did not open gives false too.
  return static_cast<bool>(out.flush());
}

std::string Diff(const std::filesystem::path& golden, const std::filesystem::path& actual) {
  // Exit status is ignored, since diff reports a plain difference through it; its own complaints
  // join the text.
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

std::filesystem::path ActualTracePath(const std::filesystem::path& expected) {
  // Only the stem is kept, so stored files in different folders need different stems.
  return std::filesystem::path(QPL_BUILD_DIR) / "golden" / (expected.stem().string() + ".actual");
}

testing::AssertionResult MatchesGolden(const std::filesystem::path& expected,
                                       const std::string& actual) {
  const auto actual_path = ActualTracePath(expected);
  std::error_code ec;
  std::filesystem::remove(actual_path, ec);
  const char* update = std::getenv("QPL_UPDATE_GOLDEN");
  if (update && std::string_view(update) == "1") {
    if (!Spill(expected, actual)) return testing::AssertionFailure() << "cannot write " << expected;
    return testing::AssertionSuccess() << "rewrote " << expected;
  }
  // Without this test a missing file would read as "" and an empty trace would match it.
  if (!std::filesystem::exists(expected))
    return testing::AssertionFailure()
           << expected
           << " is missing; write it with QPL_UPDATE_GOLDEN=1 ctest --preset dev -R Golden";
  const std::string golden = ReadFileBytes(expected.string());
  if (golden == actual) return testing::AssertionSuccess();
  // An error here is not checked because the write that follows fails with it.
  std::filesystem::create_directories(actual_path.parent_path(), ec);
  if (!Spill(actual_path, actual))
    return testing::AssertionFailure()
           << "trace differs from " << expected << " and " << actual_path << " cannot be written\n"
           << kUpdateHint;
  return testing::AssertionFailure()
         << "trace differs from " << expected << ", new trace in " << actual_path << ":\n"
         << Diff(expected, actual_path) << kUpdateHint;
}

}  // namespace qpl::test
