// qpl-print stopped by a signal, and commands that fail or meet inputs that are
// no files: nothing is lost, nothing is left behind, nothing waits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_cups_server.h"
#include "support/form_builder.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"

extern char** environ;

namespace qpl::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// qpl-print started in cwd with its own temporary folder, its output discarded.
class Started {
 public:
  Started(const std::vector<std::string>& args, const std::string& cwd, const std::string& tmp,
          const std::string& runtime, const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> argv_s = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd,
                                       std::string(QPL_BIN_DIR) + "/qpl-print"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = {"TMPDIR=" + tmp, "QT_QPA_PLATFORM=offscreen",
                                      "LC_ALL=C.UTF-8", "HOME=" + runtime,
                                      "XDG_RUNTIME_DIR=" + runtime};
    env_s.insert(env_s.end(), more_env.begin(), more_env.end());
    std::vector<char*> env;
    for (std::string& e : env_s) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }
  void Signal(int s) { ::kill(pid_, s); }
  // The exit status, or -1 when it did not exit within the time (a hang).
  int Wait(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Running() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!exited_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool HasEntryWith(const fs::path& folder, const std::string& part) {
  for (const std::string& name : FolderEntries(folder))
    if (name.find(part) != std::string::npos) return true;
  return false;
}

std::string LongText(int lines) {
  std::string s;
  s.reserve(static_cast<std::size_t>(lines) * 40);
  for (int i = 1; i <= lines; ++i) s += "line " + std::to_string(i) + " of a long listing\n";
  return s;
}

// A form whose text form is long: a binary property that is no image is listed
// whole, in lines of hexadecimal digits.
std::string LongForm() {
  FormBuilder b;
  b.Object("TForm1", "Form1")
      .Prop("Caption")
      .String("Long")
      .Prop("Items.Data")
      .Binary(std::string(4 << 20, '\x5A'))
      .EndProps()
      .EndChildren();
  return b.Resource("TFORM1");
}

struct Stop : testing::Test {
  TempDir dir, tmp, runtime;
  void SetUp() override {
    dir.Write("out.pdf", "an earlier listing");
    dir.Write("THEQPL32.INI", "");
    // Qt takes the runtime folder only when it is private.
    fs::permissions(runtime.path(), fs::perms::owner_all);
  }
};

// Each signal, while a long PDF is written and while a form is listed from its
// temporary text form: the command ends at once with 128 + the signal, and
// leaves the old output, the folder and the temporary folder as they were.
TEST_F(Stop, ASignalEndsTheCommandAndLeavesNothingBehind) {
  dir.Write("long.txt", LongText(1000000));
  dir.Write("long-utf8.txt", "caf\xC3\xA9\n" + LongText(1000000));
  dir.Write("Form.dfm", LongForm());
  // A project whose units are laid out on worker threads ahead of the printing.
  std::string project = "program Many;\nuses\n";
  for (int i = 0; i < 24; ++i) {
    const std::string unit = "U" + std::to_string(i);
    dir.Write(unit + ".pas", "unit " + unit + ";\n" + LongText(20000) + "end.\n");
    project += "  " + unit + " in '" + unit + ".pas',\n";
  }
  dir.Write("Many.dpr", project + "  Last in 'U0.pas';\nbegin\nend.\n");
  // A unit too long to be held whole: read a second time as it is printed.
  const std::string long_unit = "unit Long;\n" + LongText(320000) + "end.\n";
  ASSERT_GT(long_unit.size(), Listings::kStreamBytes);
  dir.Write("Long.pas", long_unit);
  dir.Write("Ahead.pas", "unit Ahead;\n" + LongText(100000) + "end.\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string running;  // a file in the folder that shows the print is under way
    std::vector<std::string> env;
  } cases[] = {
      {"a long PDF", {"-o", "out.pdf", "long.txt"}, ".out.pdf.", {}},
      {"a form listing", {"-o", "out.pdf", "Form.dfm"}, ".$$$", {}},
      {"a project laid out ahead", {"-o", "out.pdf", "Many.dpr"}, ".out.pdf.", {"QPL_WORKERS=4"}},
      {"a text file's pages drawn ahead",
       {"--boxed", "-o", "out.pdf", "long-utf8.txt"},
       ".out.pdf.",
       {"QPL_WORKERS=4"}},
      {"a long unit read as it is printed",
       {"-o", "out.pdf", "Long.pas"},
       ".out.pdf.",
       {"QPL_WORKERS=0"}},
      {"a long unit laid out ahead",
       {"--boxed", "-o", "out.pdf", "Ahead.pas"},
       ".out.pdf.",
       {"QPL_WORKERS=4"}},
  };
  for (const Case& c : cases) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(s));
      const auto before = FolderEntries(dir.path());
      std::vector<std::string> args = {"--settings", dir / "THEQPL32.INI", "-q"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Started run(args, dir.path().string(), tmp.path().string(), runtime.path().string(), c.env);
      ASSERT_TRUE(WaitUntil([&] { return HasEntryWith(dir.path(), c.running) || !run.Running(); },
                            std::chrono::seconds(60)));
      ASSERT_TRUE(run.Running()) << "the print ended before the signal";
      run.Signal(s);
      // Far more than the program needs: a hang, not a slow stop, fails here.
      EXPECT_EQ(run.Wait(std::chrono::seconds(20)), 128 + s);
      EXPECT_EQ(FolderEntries(dir.path()), before);
      EXPECT_EQ(ReadFileBytes(dir / "out.pdf"), "an earlier listing");
      EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{});
    }
  }
}

// A trace into a FIFO that nobody reads waits at the end of the command for its
// reader; a signal ends that wait with 128 + the signal, as any other stop.
TEST_F(Stop, ASignalWhileTheTraceWaitsForItsReaderEndsWithTheSignalsStatus) {
  ASSERT_EQ(::mkfifo((dir / "trace.fifo").c_str(), 0600), 0);
  dir.Write("notes.txt", "a line\n");
  Started run({"--settings", dir / "THEQPL32.INI", "-q", "-o", "out.pdf", "--trace", "trace.fifo",
               "notes.txt"},
              dir.path().string(), tmp.path().string(), runtime.path().string());
  // The PDF is in place before the trace: then the command waits for a reader.
  ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(dir / "out.pdf") != "an earlier listing"; },
                        std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(run.Running()) << "the trace found a reader";
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(std::chrono::seconds(20)), 128 + SIGTERM);
  EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{});
}

// qpl-print against a hostile print server: the command ends at the time limit
// or at once on a signal, with its exit status, and leaves no spool folder.
TEST_F(Stop, AHostileCupsServerEndsTheCommandAtTheLimitOrOnASignal) {
  dir.Write("notes.txt", "a line\n");
  struct Case {
    const char* name;
    Misbehaviour misbehaviour;
    int signal;  // 0: none, the limit of 1 s ends it
    int status;
  } cases[] = {
      {"redirect loop", Misbehaviour::kRedirect, 0, 3},
      {"slow drip", Misbehaviour::kSlowDrip, 0, 3},
      {"slow drip, SIGTERM", Misbehaviour::kSlowDrip, SIGTERM, 128 + SIGTERM},
      {"endless chunked reply, SIGINT", Misbehaviour::kEndlessChunked, SIGINT, 128 + SIGINT},
      {"401 Basic", Misbehaviour::kBasicAuth, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCupsServer server;
    server.Misbehave(c.misbehaviour);
    const auto start = Clock::now();
    Started run({"--settings", dir / "THEQPL32.INI", "-q", "-P", "office", "notes.txt"},
                dir.path().string(), tmp.path().string(), runtime.path().string(),
                {"CUPS_SERVER=" + server.socket(), "QPL_CUPS_TIMEOUT=1"});
    auto ended = start;
    if (c.signal) {
      ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }, std::chrono::seconds(20)));
      ASSERT_TRUE(run.Running());
      run.Signal(c.signal);
      ended = Clock::now();
    }
    EXPECT_EQ(run.Wait(std::chrono::seconds(20)), c.status);
    // Generous next to the half second the client keeps to: the program's start
    // is counted here too.
    EXPECT_LT(Clock::now() - ended, std::chrono::seconds(c.signal ? 2 : 4));
    EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{}) << "no spool folder left";
  }
}

// A form naming two tables, the second damaged: the form listing and the first
// table's report are finished when the third document fails. The PDF keeps the
// first two; the message names the table that failed.
TEST_F(Stop, ACommandFailingAtItsThirdDocumentKeepsTheFirstTwo) {
  fs::create_directory(dir / "data");
  fs::copy(QPL_SOURCE_DIR "/examples/demo/app/data/CUSTOMER.DB", dir / "data/CUSTOMER.DB");
  dir.Write("data/BAD.DBF", std::string(600, '\x7F'));
  FormBuilder b;
  b.Object("TForm1", "Form1").Prop("Caption").String("Tables").EndProps();
  for (const char* table : {"CUSTOMER.DB", "BAD.DBF"})
    b.Object("TTable", std::string("T") + table[0])
        .Prop("DatabaseName")
        .String("data")
        .Prop("TableName")
        .String(table)
        .EndProps()
        .EndChildren();
  b.EndChildren();
  dir.Write("Tables.dfm", b.Resource("TFORM1"));
  RunResult r = RunQplPrint(
      {"--settings", dir / "THEQPL32.INI", "--db-structure", "-o", "out.pdf", "Tables.dfm"},
      dir.path().string());
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("BAD.DBF"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
  ASSERT_EQ(PdfInfo(dir / "out.pdf")["Pages"], "2") << r.err;
  bool form_listed = false, table_reported = false;
  for (const std::string& line : PdfLines(dir / "out.pdf", 1))
    form_listed |= line.find("TableName") != std::string::npos;
  for (const std::string& line : PdfLines(dir / "out.pdf", 2))
    table_reported |= line.find("CUSTOMER") != std::string::npos;
  EXPECT_TRUE(form_listed);
  EXPECT_TRUE(table_reported);
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{"THEQPL32.INI", "Tables.dfm", "data", "out.pdf"}));
}

// A FIFO, a device and a folder are refused at once as the file to print, the
// form of --form-to-text and the settings file; a huge settings file too.
TEST_F(Stop, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "fifo.pas").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.dfm").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.pas");
  dir.Write("notes.txt", "x\n");
  {
    std::ofstream huge(dir / "huge.ini");
    huge << "[Setup]\n";
    for (int i = 0; i < 60000; ++i) huge << "Key" << i << "=some value\n";
  }
  struct Case {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"-o", "out.pdf", "fifo.pas"}, "fifo.pas"},
      {{"-o", "out.pdf", "folder.pas"}, "folder.pas"},
      {{"-o", "out.pdf", "/dev/zero.pas"}, "/dev/zero.pas"},
      {{"--form-to-text", "fifo.dfm"}, "fifo.dfm"},
      {{"--form-to-text", "/dev/zero"}, "/dev/zero"},
      {{"--settings", "fifo.ini", "-o", "out.pdf", "notes.txt"}, "fifo.ini"},
      {{"--settings", "/dev/zero", "-o", "out.pdf", "notes.txt"}, "/dev/zero"},
      {{"--settings", "huge.ini", "-o", "out.pdf", "notes.txt"}, "1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Started run(c.args, dir.path().string(), tmp.path().string(), runtime.path().string());
    const int status = run.Wait(std::chrono::seconds(20));
    EXPECT_NE(status, -1) << "waited for a writer or read without end";
    EXPECT_NE(status, 0);
    RunResult r = RunQplPrint(c.args, dir.path().string(),
                              {"", {"XDG_CONFIG_HOME=" + runtime.path().string()}});
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(dir / "out.pdf"), "an earlier listing");
  }
}

}  // namespace
}  // namespace qpl::test
