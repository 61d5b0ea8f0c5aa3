/*
 * Feeds pieces of Lazarus project text to LazarusUnitFolders and compares the folder lists that
 * come back. One table holds every case and one loop runs it; the input is plain strings, often
 * only fragments of XML, so nothing is read from disk.
 */
#include "listings/lazarus_project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpl::test {
namespace {

using Folders = std::vector<std::string>;

// Folders come in the order of the text, so in the build mode case release precedes debug, and the
// second src is dropped. Entities are decoded before the value is split at semicolons, which keeps
// a&amp;b in one piece as a&b. A trailing slash goes, except for the root. A value without quotes,
// or one whose quote never closes, yields nothing.
TEST(LazarusUnitFolders, ReadsEveryOtherUnitFilesOnce) {
  struct Case {
    const char* what;
    std::string lpi;
    Folders folders;
  } cases[] = {
      {"none", "<CONFIG><ProjectOptions/></CONFIG>", {}},
      {"one",
       "<CompilerOptions>\n  <SearchPaths>\n    <OtherUnitFiles Value=\"src\"/>\n"
       "  </SearchPaths>\n</CompilerOptions>",
       {"src"}},
      {"a list, Windows separators, blanks and empty entries",
       "<OtherUnitFiles Value=\" ..\\shared ;;lib/;..\\..\\base\"/>",
       {"../shared", "lib", "../../base"}},
      {"macros and drive letters left out",
       "<OtherUnitFiles Value=\"$(LazarusDir)/lcl;C:\\Projects\\x;d:/y;frames;$(ProjOutDir)\"/>",
       {"frames"}},
      {"entities decoded",
       "<OtherUnitFiles Value=\"a&amp;b;&#100;ir;odd&bad;x&amp\"/>",
       {"a&b", "dir", "odd&bad", "x&amp"}},
      {"build modes after the default, each folder once",
       "<BuildModes><Item2 Name=\"Release\"><CompilerOptions><SearchPaths>"
       "<OtherUnitFiles Value=\"src;release\"/></SearchPaths></CompilerOptions></Item2>"
       "</BuildModes><CompilerOptions><SearchPaths><OtherUnitFiles Value=\"src;debug\"/>",
       {"src", "release", "debug"}},
      {"angle brackets as the writer escapes them, read once",
       "<OtherUnitFiles Value=\"a&gt;b;&lt;OtherUnitFiles Value=&quot;c&quot;\"/>",
       {"a>b", "<OtherUnitFiles Value=\"c\""}},
      {"single quotes, a value with a double quote in it",
       "<OtherUnitFiles Value='a;b\"c'/><OtherUnitFiles Value=src/>",
       {"a", "b\"c"}},
      {"no value, an absolute folder, the root",
       "<OtherUnitFiles/><OtherUnitFiles Value=\"/opt/units/;/\"/><OtherUnitFiles Value=\"x",
       {"/opt/units", "/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LazarusUnitFolders(c.lpi), c.folders);
  }
}

}  // namespace
}  // namespace qpl::test
