#include "host/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "host/errors.h"

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The message of the PlatformError f throws, checked to be of type E.
template <typename E, typename F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong exception: " << e.what();
    return {};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

TEST(ReadFile, ReadsTheWholeFileUpToItsBound) {
  TempDir d;
  const std::string big(200000, 'x');  // several reads' worth
  const std::string path = d.Write("f", big);
  EXPECT_EQ(ReadFile(path), big);
  EXPECT_EQ(ReadFile(path, {.max_size = big.size()}), big);
  EXPECT_EQ(FailureOf<EInOutError>([&] { ReadFile(path, {.max_size = big.size() - 1}); }),
            "Read error on \"" + path + "\". File too large");
  EXPECT_EQ(ReadFile(d.Write("empty", ""), {.max_size = 0, .regular_only = true}), "");
}

TEST(ReadFile, FailuresNameTheFileAndTheReason) {
  TempDir d;
  const std::string missing = d / "no-folder/f.pas";
  EXPECT_EQ(FailureOf<EFOpenError>([&] { ReadFile(missing); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(FailureOf<EFOpenError>([&] { ReadFile(missing, {}, "F.PAS"); }),
            "Cannot open file \"F.PAS\". No such file or directory");
  // A folder opens, but does not read.
  EXPECT_EQ(FailureOf<EInOutError>([&] { ReadFile(d.path().string()); }),
            "Read error on \"" + d.path().string() + "\". Is a directory");
}

TEST(ReadFile, RegularOnlyRefusesFifosAndFoldersWithoutWaiting) {
  TempDir d;
  const std::string fifo = d / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without a writer, a plain open of the FIFO would wait for ever.
  const std::pair<std::string, const char*> cases[] = {{fifo, "a FIFO"},
                                                       {d.path().string(), "a folder"}};
  for (const auto& [path, kind] : cases) {
    const std::string what =
        FailureOf<EFOpenError>([&path = path] { ReadFile(path, {.regular_only = true}); });
    EXPECT_EQ(what, "Cannot open file \"" + path + "\". It is " + kind + ", not a regular file");
  }
}

// A mapped file reads as ReadFile reads it, keeps its view when moved, and is
// refused as ReadFile with regular_only refuses.
TEST(MappedFile, ViewsTheFileAndRefusesWhatReadFileRefuses) {
  TempDir d;
  const std::string big(200000, 'x');
  const std::string path = d.Write("f", big + "end");
  MappedFile mapped(path);
  EXPECT_EQ(mapped.View(), big + "end");
  MappedFile moved(std::move(mapped));
  // What a move leaves behind is what is tested.
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_TRUE(mapped.View().empty());
  EXPECT_EQ(moved.View().substr(big.size()), "end");
  EXPECT_TRUE(MappedFile(d.Write("empty", "")).View().empty());
  EXPECT_EQ(FailureOf<EInOutError>([&] { MappedFile(path, big.size()); }),
            "Read error on \"" + path + "\". File too large");
  const std::string fifo = d / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FailureOf<EFOpenError>([&] { MappedFile{fifo}; }),
            "Cannot open file \"" + fifo + "\". It is a FIFO, not a regular file");
  EXPECT_EQ(FailureOf<EFOpenError>([&] { MappedFile(d / "missing"); }),
            "Cannot open file \"" + (d / "missing") + "\". No such file or directory");
}

TEST(ReplaceFile, WritesANewFileWithTheModeOfANewFile) {
  TempDir d;
  const std::string path = d / "THEQPL32.INI";
  const mode_t mask = ::umask(022);
  ReplaceFile(path, "[setup]\n");
  ::umask(mask);
  EXPECT_EQ(ReadFileBytes(path), "[setup]\n");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(FolderEntries(d.path()), std::vector<std::string>{"THEQPL32.INI"});
}

TEST(ReplaceFile, KeepsTheModeOfTheFileItReplaces) {
  TempDir d;
  const std::string path = d.Write("f", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ReplaceFile(path, "new");
  EXPECT_EQ(ReadFileBytes(path), "new");
  EXPECT_EQ(ModeOf(path), 0640u);
}

TEST(ReplaceFile, AFailureLeavesTheTargetAndNoTemporaryFile) {
  TempDir d;
  // A folder that is not empty cannot be renamed over: the failure comes after
  // the temporary file was made and written.
  d.Write("target/inside", "kept");
  const std::string target = d / "target";
  EXPECT_EQ(FailureOf<EInOutError>([&] { ReplaceFile(target, "data"); }),
            "Cannot write file \"" + target + "\". Is a directory");
  EXPECT_EQ(FolderEntries(d.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(ReadFileBytes(d / "target/inside"), "kept");

  const std::string missing = d / "no-folder/f";
  EXPECT_EQ(FailureOf<EInOutError>([&] { ReplaceFile(missing, "data"); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
}

TEST(ReplacementFile, TheTargetChangesOnlyAtCommit) {
  TempDir d;
  const std::string path = d.Write("out.pdf", "old");
  {
    ReplacementFile file(path);
    file.Write("part");
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(FolderEntries(d.path()).size(), 2u);
  }  // gone without a Commit
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(FolderEntries(d.path()), std::vector<std::string>{"out.pdf"});

  ReplacementFile file(path);
  file.Write("new ");
  file.Write("text");
  ReplacementFile moved = std::move(file);
  moved.Commit();
  EXPECT_EQ(moved.TemporaryPath(), "");
  EXPECT_EQ(ReadFileBytes(path), "new text");
  EXPECT_EQ(FolderEntries(d.path()), std::vector<std::string>{"out.pdf"});
}

TEST(FileDescriptor, ClosesWhatItOwnsOnce) {
  TempDir d;
  const std::string path = d.Write("f", "abc");
  int raw;
  {
    FileDescriptor fd = OpenFile(path, O_RDONLY);
    ASSERT_TRUE(fd.Valid());
    raw = fd.Get();
    FileDescriptor other = std::move(fd);
    // The moved-from object is empty: that is the point.
    EXPECT_FALSE(fd.Valid());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_EQ(other.Get(), raw);
    std::string text;
    EXPECT_EQ(ReadAll(other.Get(), text), 0);
    EXPECT_EQ(text, "abc");
  }
  // Closed with its owner: the number is free again.
  struct stat st {};
  EXPECT_NE(::fstat(raw, &st), 0);
  EXPECT_EQ(OpenFile(d / "missing", O_RDONLY).Valid(), false);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// A file that is one of the command's outputs is refused as an input, whatever
// name reaches it (a symlink, a hard link); other files are read as usual.
TEST(ProtectedOutputs, AnOutputReadAsAnInputEndsTheCommand) {
  TempDir d;
  const std::string out = d.Write("out.pdf", "old");
  const std::string other = d.Write("other.pas", "unit other;");
  ASSERT_EQ(::symlink("out.pdf", (d / "link.pas").c_str()), 0);
  ASSERT_EQ(::link(out.c_str(), (d / "hard.pas").c_str()), 0);
  ProtectOutput(out);
  for (const std::string& name : {out, d / "link.pas", d / "hard.pas"}) {
    SCOPED_TRACE(name);
    const std::string what = FailureOf<EOutputIsInput>([&] { OpenInputFile(name, "U.PAS"); });
    EXPECT_EQ(what, "\"U.PAS\" is the output file \"" + out +
                        "\"; the command ends before it is written");
    FailureOf<EOutputIsInput>([&] { ReadFile(name); });
  }
  EXPECT_EQ(ReadFile(other, {.regular_only = true}), "unit other;");
  EXPECT_EQ(ReadFileBytes(out), "old");
  ClearProtectedOutputs();
  EXPECT_EQ(ReadFile(out, {.regular_only = true}), "old");
}

}  // namespace
}  // namespace qpl::test
