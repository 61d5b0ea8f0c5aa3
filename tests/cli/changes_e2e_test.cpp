// qpl-print --changes end to end: a repository of two commits made with git,
// printed against its first commit into a real PDF that poppler reads back.

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

struct ChangesE2e : testing::Test {
  TempDir dir;
  std::vector<std::string> Env() {
    return {"HOME=" + dir.path().string(), "GIT_CONFIG_NOSYSTEM=1",
            "XDG_CONFIG_HOME=" + dir.path().string()};
  }
  void Git(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "user.name=QPL", "-c", "user.email=qpl@example.org"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = test::Run("git", all, dir / "shop", {"", Env()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> With(const std::string& more) {
    std::vector<std::string> env = Env();
    env.push_back(more);
    return env;
  }
  RunResult Print(const std::vector<std::string>& args) {
    return RunQplPrint(args, dir / "shop", {"", Env()});
  }
  std::string Text(const std::string& pdf) {
    return test::Run("pdftotext", {"-layout", pdf, "-"}, dir.path().string()).out;
  }

  // The first commit: a project of four units, one in CRLF and one in
  // Windows-1252; the second changes, adds, removes and renames units.
  void SetUp() override {
    fs::create_directories(dir.path() / "shop");
    Git({"init", "-q"});
    dir.Write("shop/Shop.dpr",
              "program Shop;\nuses\n  Kept in 'Kept.pas',\n  Edited in 'Edited.pas',\n"
              "  Gone in 'Gone.pas',\n  Moved in 'Moved.pas';\nbegin\nend.\n");
    dir.Write("shop/Kept.pas", "unit Kept;\r\ninterface\r\nimplementation\r\nend.\r\n");
    dir.Write(
        "shop/Edited.pas",
        "unit Edited;\n{ Gr\xFC\xDF"
        "e aus der\n  Werkstatt }\ninterface\nimplementation\n"
        "procedure Run;\nbegin\n  Start;\nend;\n\nprocedure Stop;\nbegin\n  Halt;\nend;\n\nend.\n");
    dir.Write("shop/Gone.pas",
              "unit Gone;\ninterface\nconst\n  Lost = 7;\n  Found = 8;\n  Kept = 9;\n"
              "implementation\nend.\n");
    dir.Write("shop/Moved.pas",
              "unit Moved;\ninterface\nprocedure Carry;\nimplementation\nprocedure Carry;\n"
              "begin\n  Lift;\n  Walk;\n  Drop;\nend;\nend.\n");
    Git({"add", "-A"});
    Git({"commit", "-qm", "one"});
    // Kept only saved with other line ends; Edited changed at its start (in
    // its comment), middle and end; Gone removed, Added new, Moved renamed.
    dir.Write("shop/Kept.pas", "unit Kept;\ninterface\nimplementation\nend.\n");
    dir.Write("shop/Edited.pas",
              "unit Edited;\n{ Gr\xFC\xDF"
              "e aus dem\n  Werkstatt }\ninterface\nimplementation\n"
              "procedure Run;\nbegin\n  Prepare;\n  Start;\nend;\n\nprocedure Stop;\nbegin\n"
              "  Halt;\nend;\n\n");
    fs::remove(dir.path() / "shop/Gone.pas");
    Git({"mv", "Moved.pas", "Carried.pas"});
    dir.Write("shop/Added.pas", "unit Added;\ninterface\nimplementation\nend.\n");
    dir.Write("shop/Shop.dpr",
              "program Shop;\nuses\n  Kept in 'Kept.pas',\n  Edited in 'Edited.pas',\n"
              "  Added in 'Added.pas',\n  Moved in 'Carried.pas';\nbegin\nend.\n");
    Git({"add", "-A"});
    Git({"commit", "-qm", "two"});
  }
};

TEST_F(ChangesE2e, APrintAgainstTheFirstCommitShowsWhatChanged) {
  RunResult r = Print({"--boxed", "--numbered", "--summary", "--changes", "HEAD~1", "-o",
                       dir / "out.pdf", "Shop.dpr"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  const std::vector<std::string> outline = PdfOutline(pdf);
  std::string titles;
  for (const std::string& o : outline) titles += o.substr(o.find(' ', o.find(' ', 2) + 1)) + "\n";
  // Kept is unchanged and left out; the others are listed.
  EXPECT_NE(titles.find("Kept.pas: unchanged"), std::string::npos) << titles;
  for (const char* unit : {"Edited.pas", "Added.pas"})
    EXPECT_NE(titles.find(unit), std::string::npos) << unit << "\n" << titles;
  // Under the unit's own bookmark, what became of it.
  EXPECT_NE(titles.find("Added.pas\n new file\n"), std::string::npos) << titles;
  // The renamed unit, compared with its old content, did not change.
  EXPECT_NE(titles.find("Carried.pas: renamed from Moved.pas, unchanged\n"), std::string::npos)
      << titles;
  const std::string text = Text(pdf);
  EXPECT_EQ(text.find("[KEPT.PAS"), std::string::npos);
  // The project's removed line, the changed comment line's old text and the
  // lines removed at the end of Edited, each under its count.
  for (const char* removed : {"Gone in 'Gone.pas',", "Moved in 'Moved.pas';", "aus der", "end."})
    EXPECT_NE(text.find(removed), std::string::npos) << removed;
  EXPECT_NE(text.find("-2"), std::string::npos);
  EXPECT_NE(text.find("[ The Changed Routines ]"), std::string::npos);
  EXPECT_NE(text.find("6 - procedure Run;"), std::string::npos);
  EXPECT_EQ(QpdfProblems(pdf), "");
}

TEST_F(ChangesE2e, TheSameChangesGiveTheSameBytes) {
  const std::vector<std::string> args = {"--summary", "--attach-sources", "--changes", "HEAD~1",
                                         "Shop.dpr"};
  std::vector<std::string> first = args, second = args;
  first.insert(first.begin(), {"-o", dir / "first.pdf"});
  second.insert(second.begin(), {"-o", dir / "second.pdf"});
  ASSERT_EQ(RunQplPrint(first, dir / "shop", {"", With("SOURCE_DATE_EPOCH=1700000000")}).status, 0);
  ASSERT_EQ(RunQplPrint(second, dir / "shop", {"", With("SOURCE_DATE_EPOCH=1700000000")}).status,
            0);
  const std::string bytes = ReadFileBytes(dir / "first.pdf");
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(bytes == ReadFileBytes(dir / "second.pdf"));
}

// The comparison of the first file begins on another core while the file
// loads, when there is one: one core prints the same bytes.
TEST_F(ChangesE2e, OneCorePrintsTheSameBytesAsSeveral) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  dir.Write("Edited.v1", "unit Edited;\ninterface\nimplementation\nprocedure Run;\nend.\n");
  const struct {
    const char* old;
    const char* file;
  } cases[] = {{"HEAD~1", "Shop.dpr"}, {"HEAD~1", "Edited.pas"}, {"../Edited.v1", "Edited.pas"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old) + " " + c.file);
    auto print = [&](const std::string& pdf) {
      return RunQplPrint(
          {"-q", "--boxed", "--numbered", "--summary", "--changes", c.old, "-o", dir / pdf, c.file},
          dir / "shop", {"", With("SOURCE_DATE_EPOCH=1700000000")});
    };
    ASSERT_EQ(print("several.pdf").status, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The command inherits the affinity of this process.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const RunResult alone = print("one.pdf");
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string bytes = ReadFileBytes(dir / "several.pdf");
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == ReadFileBytes(dir / "one.pdf"));
  }
}

// Standard input is no file of the repository or of an old folder: it prints
// as it is. An old file is its old version when it is the file given.
TEST_F(ChangesE2e, StandardInputIsComparedOnlyWithAnOldFile) {
  const std::string edited = ReadFileBytes(dir / "shop/Edited.pas");
  dir.Write("Edited.v1", "unit Edited;\ninterface\nimplementation\nend.\n");
  const struct {
    const char* old;
    bool compared;
  } cases[] = {{"HEAD~1", false}, {"../shop", false}, {"../Edited.v1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    RunResult r = RunQplPrint(
        {"-q", "--numbered", "--changes", c.old, "--as", "pas", "-o", dir / "in.pdf", "-"},
        dir / "shop", {edited, Env()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = Text(dir / "in.pdf");
    // Lines removed since the old version show their count in the number column.
    EXPECT_EQ(text.find("-1 ") != std::string::npos || text.find("-2 ") != std::string::npos,
              c.compared)
        << text;
  }
}

TEST_F(ChangesE2e, AnOldVersionThatIsNothingIsAUsageError) {
  RunResult r = Print({"--changes", "v9.9", "-o", dir / "out.pdf", "Shop.dpr"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("qpl-print: --changes: \"v9.9\""), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  // An old file is the old version of one file only.
  RunResult several =
      Print({"--changes", "Kept.pas", "-o", dir / "out.pdf", "Kept.pas", "Moved.pas"});
  EXPECT_EQ(several.status, 2);
  EXPECT_NE(several.err.find("is the old version of one file, and 2 files are given"),
            std::string::npos)
      << several.err;
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  RunResult only = Print({"--changes-only", "-o", dir / "out.pdf", "Shop.dpr"});
  EXPECT_EQ(only.status, 2);
  EXPECT_NE(only.err.find("--changes-only needs --changes OLD"), std::string::npos) << only.err;
}

}  // namespace
}  // namespace qpl::test
