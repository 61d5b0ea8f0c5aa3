// qpl-print's outputs: never the file it prints or reads, written directly when
// they are no regular file, through a symlink, to standard output.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// Every file below root with its content: what a command must leave as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    files[name] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                  : e.is_regular_file() ? ReadFileBytes(e.path().string())
                  : e.is_directory()    ? "<folder>"
                                        : "<special>";
  }
  return files;
}

// The bundled demo project in a folder of the test's own: a project, its units,
// a form and its tables.
struct Outputs : testing::Test {
  TempDir dir;
  void SetUp() override {
    fs::copy(QPL_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
    dir.Write("THEQPL32.INI", "");
  }
  RunResult Print(std::vector<std::string> args) {
    args.insert(args.begin(), {"--settings", dir / "THEQPL32.INI", "-q"});
    return RunQplPrint(args, dir.path().string());
  }
};

// An output that is a file the command prints or reads is refused before it
// is touched: the file to print at once (usage, 2), a file found later (a unit
// of the project, the unit's form, a table of the form) when it is reached (3).
TEST_F(Outputs, AnOutputThatIsAnInputIsRefusedAndNothingChanges) {
  fs::create_symlink("app/Demo.dpr", dir / "link.dpr");
  fs::create_symlink("app/new.pdf", dir / "dangling.pdf");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> named;  // what the message names
  } cases[] = {
      {{"-o", "app/Demo.dpr", "app/Demo.dpr"}, 2, {"app/Demo.dpr", "file to print"}},
      {{"--trace", "app/Demo.dpr", "-o", "out.pdf", "app/Demo.dpr"}, 2, {"app/Demo.dpr", "trace"}},
      {{"-o", "link.dpr", "app/Demo.dpr"}, 2, {"link.dpr", "app/Demo.dpr"}},
      {{"-o", "out.pdf", "--trace", "out.pdf", "app/Demo.dpr"}, 2, {"out.pdf", "trace"}},
      // One new file by two spellings, or through a symlink that leads nowhere yet.
      {{"-o", "x.pdf", "--trace", "./x.pdf", "app/Demo.dpr"}, 2, {"x.pdf", "trace"}},
      {{"-o", "x.pdf", "--trace", "app/../x.pdf", "app/Demo.dpr"}, 2, {"x.pdf", "trace"}},
      {{"-o", "dangling.pdf", "--trace", "app/new.pdf", "app/Demo.dpr"},
       2,
       {"dangling.pdf", "trace"}},
      {{"-o", "app/new.pdf", "--trace", "dangling.pdf", "app/Demo.dpr"}, 2, {"new.pdf", "trace"}},
      {{"-o", "lib/Tools.pas", "app/Demo.dpr"}, 3, {"Tools.pas", "is the output file"}},
      {{"--trace", "lib/Tools.pas", "-o", "out.pdf", "app/Demo.dpr"},
       3,
       {"Tools.pas", "is the output file"}},
      {{"--include-dfm", "-o", "app/Main.dfm", "app/Main.pas"}, 3, {"Main.", "is the output file"}},
      {{"--include-dfm", "--db-structure", "-o", "app/data/CUSTOMER.DB", "app/Main.pas"},
       3,
       {"CUSTOMER.DB", "is the output file"}},
  };
  const auto before = Snapshot(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Print(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& part : c.named) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir.path()), before) << "every file as it was, nothing added";
  }
}

TEST_F(Outputs, ADeviceIsWrittenDirectlyAndStaysADevice) {
  // A copy of /dev/null made here: the system's own is never put at risk.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod needs root";
  RunResult r = Print({"-o", "null", "notes.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat((dir / "null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is not replaced by a file";
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

TEST_F(Outputs, AFifoIsWrittenDirectlyToItsReader) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  RunResult r = test::Run("/bin/sh",
                          {"-c", "cat fifo > got & \"$0\" \"$@\"; s=$?; wait; exit $s",
                           std::string(QPL_BIN_DIR) + "/qpl-print", "--settings",
                           dir / "THEQPL32.INI", "-q", "-o", "fifo", "notes.txt"},
                          dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(PdfInfo(dir / "got")["Pages"], "1");
}

TEST_F(Outputs, ASymlinkIsWrittenThroughKeepingTheModeOfItsFile) {
  fs::create_directory(dir / "keep");
  const std::string real = dir.Write("keep/real.pdf", "an earlier listing");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink("keep/real.pdf", dir / "link.pdf");
  fs::create_symlink("keep/new.pdf", dir / "dangling.pdf");
  for (const char* link : {"link.pdf", "dangling.pdf"}) {
    SCOPED_TRACE(link);
    RunResult r = Print({"-o", link, "notes.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << "the link stays a link";
    EXPECT_EQ(PdfInfo(dir / link)["Pages"], "1");
  }
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(dir / "keep"), (std::vector<std::string>{"new.pdf", "real.pdf"}))
      << "no temporary file left beside the file written";
}

TEST_F(Outputs, DashIsStandardOutput) {
  RunResult r = Print({"-o", "-", "notes.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.substr(0, 5), "%PDF-");
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "%%EOF\n");
  EXPECT_FALSE(fs::exists(dir / "-"));
  const std::string saved = dir.Write("saved.pdf", r.out);
  EXPECT_EQ(PdfInfo(saved)["Pages"], "1");
}

// Standard output closed, or a device that takes nothing: a write error, the
// PDF in no file of the command's own.
TEST_F(Outputs, DashOnAClosedOrFullStandardOutputIsAWriteError) {
  struct Case {
    const char* redirect;
    std::vector<std::string> outputs;
    const char* said;
  } cases[] = {{">&-", {"-o", "-"}, "Bad file descriptor"},
               {">&-", {"-o", "x.pdf", "--trace", "-"}, "Bad file descriptor"},
               {">/dev/full", {"-o", "-"}, "No space left on device"},
               {">/dev/full", {"-o", "x.pdf", "--trace", "-"}, "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect + testing::PrintToString(c.outputs));
    std::vector<std::string> args = {"-c",
                                     std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                     std::string(QPL_BIN_DIR) + "/qpl-print",
                                     "--settings",
                                     dir / "THEQPL32.INI",
                                     "-q"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    args.push_back("notes.txt");
    RunResult r = test::Run("/bin/sh", args, dir.path().string());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// A pipe whose reader has gone (-o - | head): a write error like the others,
// and the spooled standard input is removed, not left behind by a signal.
TEST_F(Outputs, DashIntoAPipeNobodyReadsIsAWriteError) {
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const std::vector<std::string> args = {
      "-c",
      // The reader ends at once; qpl-print starts writing only later.
      "{ sleep 0.2; \"$0\" \"$@\"; echo \"exit $?\" >&2; } | true",
      std::string(QPL_BIN_DIR) + "/qpl-print", "--settings", dir / "THEQPL32.INI", "-q", "-o", "-"};
  RunResult r = test::Run("/bin/sh", args, dir.path().string(),
                          {"line one\nline two\n", {"TMPDIR=" + tmp.string()}});
  EXPECT_NE(r.err.find("exit 3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace qpl::test
