#pragma once
// Golden files: a whole trace compared with a stored one. On a mismatch the new
// trace is kept as <build folder>/golden/<name>.actual, where <name> is the stored
// file's name without its extension, and the failure shows a diff -u of the stored
// trace against it. After a person has looked at the change, QPL_UPDATE_GOLDEN=1
// rewrites the stored traces instead of comparing (see tests/golden/README.md).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qpl::test {

// Where a mismatch against expected keeps the new trace.
std::filesystem::path ActualTracePath(const std::filesystem::path& expected);

testing::AssertionResult MatchesGolden(const std::filesystem::path& expected,
                                       const std::string& actual);

}  // namespace qpl::test
