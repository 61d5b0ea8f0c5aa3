/*
 * Follows an OutputFile from the name it is given to what is on disk afterwards. The constructor
 * settles the kind and the target, Write and Truncate shape the new content, and Commit makes it
 * visible under the target's name. The tests read the old file before Commit, after a Commit, and
 * after an object has gone without one. They also list the folder, so that a leftover temporary
 * file is noticed.
 */
#include "host/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/errors.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// What each kind of name turns into, and that nothing is touched before Commit.
TEST(OutputFile, ReplacesAFileOrWritesThroughItsSymlinkOnlyOnCommit) {
  TempDir d;
  fs::create_directory(d.path() / "real");
  const std::string file = d.Write("real/out.pdf", "old");
  ::chmod(file.c_str(), 0604);
  // The link texts are relative and form a chain: link2.pdf leads to link.pdf, which leads to
  // real/out.pdf. Both must end at the same file.
  fs::create_symlink("real/out.pdf", d.path() / "link.pdf");
  fs::create_symlink("link.pdf", d.path() / "link2.pdf");
  struct Case {
    std::string name;
    std::string target;  // the file written
  } cases[] = {
      {file, file},
      {d / "link.pdf", file},
      {d / "link2.pdf", file},
      {d / "new.pdf", d / "new.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case has committed to this file, so its content and mode are set anew before each
    // one.
    d.Write("real/out.pdf", "old");
    ::chmod(file.c_str(), 0604);
    {
      OutputFile out(c.name, "the PDF file");
      EXPECT_EQ(out.kind(), OutputFile::Kind::Replace);
      // Compared in normal form, because a path put together from link texts may be spelled
      // differently and still name the same file.
      EXPECT_EQ(fs::path(out.Target()).lexically_normal(), fs::path(c.target).lexically_normal());
      out.Write("new content");
      // Cuts "new content" to "new"; the next write continues from there, giving "new!" and a size
      // of 4.
      out.Truncate(3);
      out.Write("!");
      EXPECT_EQ(out.Size(), 4u);
      if (c.target == file) {
        EXPECT_EQ(ReadFileBytes(file), "old") << "not before Commit";
      }
      out.Commit();
    }
    EXPECT_EQ(ReadFileBytes(c.target), "new!");
    if (c.target == file) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0604u) << "the mode of the file replaced";
    }
  }
  // Had Commit renamed over the name it was given, the links would now be regular files.
  EXPECT_TRUE(fs::is_symlink(d.path() / "link.pdf"));
  EXPECT_TRUE(fs::is_symlink(d.path() / "link2.pdf"));
  EXPECT_EQ(FolderEntries(d.path() / "real"), std::vector<std::string>{"out.pdf"});
}

// Covers both ways to give up: the destructor of an object that was not committed, and an explicit
// Discard.
TEST(OutputFile, WithoutCommitNothingChangesAndNothingIsLeft) {
  TempDir d;
  const std::string file = d.Write("out.pdf", "old");
  {
    OutputFile out(file, "the PDF file");
    out.Write("half a PDF");
  }
  {
    OutputFile out(d / "new.pdf", "the PDF file");
    out.Write("half a PDF");
    out.Discard();
  }
  EXPECT_EQ(ReadFileBytes(file), "old");
  EXPECT_EQ(FolderEntries(d.path()), std::vector<std::string>{"out.pdf"});
}

// Long files: the one replaced is let go of from the cache while the new one is
// written, and the new one goes to the disk as it grows, cut back below what
// went already too. Committed, the new content is there whole; not committed,
// the old one still is.
TEST(OutputFile, ALongFileIsReplacedWholeOrLeftAsItWas) {
  TempDir d;
  std::string old(9 << 20, 'o');
  // Letters strewn at a step of 4093 bytes, which does not line up with powers of two, let
  // misplaced or missing blocks show in the comparison.
  for (std::size_t i = 0; i < old.size(); i += 4093) old[i] = static_cast<char>('a' + i % 26);
  std::string piece(1 << 20, 'n');
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    const std::string file = d.Write("out.pdf", old);
    std::string expected;
    {
      OutputFile out(file, "the PDF file");
      for (int i = 0; i < 20; ++i) {
        piece[0] = static_cast<char>('A' + i);
        out.Write(piece);
        expected += piece;
      }
      // Twenty pieces of 1 MiB are cut back to 17, so those starting with A to Q stay and R to T
      // go. With "end" after them, the file has 17 MiB and 3 bytes.
      out.Truncate(17 << 20);
      expected.resize(17 << 20);
      out.Write("end");
      expected += "end";
      if (commit) out.Commit();
    }
    // EXPECT_TRUE reports a mismatch without printing strings of many megabytes.
    EXPECT_TRUE(ReadFileBytes(file) == (commit ? expected : old));
    EXPECT_EQ(FolderEntries(d.path()), std::vector<std::string>{"out.pdf"});
  }
}

TEST(OutputFile, AFifoIsWrittenDirectlyAndAFolderIsRefused) {
  TempDir d;
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  // Nobody has the FIFO open for reading, where a plain open for writing would wait; the
  // constructor has to return all the same.
  OutputFile out(d / "fifo", "the PDF file");
  EXPECT_EQ(out.kind(), OutputFile::Kind::Direct);
  EXPECT_EQ(OutputFile("-", "the PDF file").kind(), OutputFile::Kind::StandardOutput);
  try {
    OutputFile folder(d.path().string(), "the PDF file");
    ADD_FAILURE() << "a folder as output";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write the PDF file \"" + d.path().string() + "\": Is a directory");
  }
  struct stat st {};
  // The FIFO must still be there, not replaced by a regular file; lstat looks at the entry itself.
  ASSERT_EQ(::lstat((d / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace qpl::test
