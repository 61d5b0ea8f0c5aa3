#pragma once
// Golden files: a whole trace compared with tests/golden/<name>. A mismatch shows
// a diff -u of the stored trace against the new one. After a person has looked at
// the change, QPL_UPDATE_GOLDEN=1 rewrites the stored traces instead of comparing
// (see tests/golden/README.md).

#include <gtest/gtest.h>

#include <string>

namespace qpl::test {

testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual);

}  // namespace qpl::test
