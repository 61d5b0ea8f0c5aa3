/*
 * Tests how a file's new lines are compared with an old text, first on plain strings and then
 * through old versions on disk or in git. SplitLines cuts the new text into views, CompareLines
 * matches them against the old text, and Describe turns the result into one string, so a single
 * equality check covers both changed lines and removed blocks. The later tests run in a small
 * repository built for each of them, where ChangeSource::Open takes a revision, a folder or a file
 * as the old version and may begin a comparison before it is asked for.
 */
#include "host/source_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/file_io.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// The changes as text: per line "+" changed or added, " " kept; each removed
// block as "-<before>:<lines joined by |>".
std::string Describe(const LineChanges& c) {
  // The blank before a removed block follows the marks directly: six lines with the third changed
  // from c give "  +   " and then " -2:c".
  std::string out;
  for (bool changed : c.changed) out += changed ? '+' : ' ';
  for (const LineChanges::Removed& r : c.removed) {
    out += " -" + std::to_string(r.before) + ":";
    for (std::size_t i = 0; i < r.lines.size(); ++i) out += (i ? "|" : "") + r.lines[i];
  }
  return out;
}

TEST(CompareLines, MarksAddedChangedAndRemovedLinesWherevereTheyAre) {
  const std::string old_text = "a\nb\nc\nd\ne\nf\n";
  struct Case {
    const char* what;
    std::string new_text;
    std::string expected;
  } cases[] = {
      {"the same", "a\nb\nc\nd\ne\nf\n", "      "},
      {"added at the start", "0\na\nb\nc\nd\ne\nf\n", "+      "},
      {"added in the middle", "a\nb\nc\nX\nd\ne\nf\n", "   +   "},
      {"added at the end", "a\nb\nc\nd\ne\nf\ng\n", "      +"},
      {"removed at the start", "c\nd\ne\nf\n", "     -0:a|b"},
      {"removed in the middle", "a\nb\ne\nf\n", "     -2:c|d"},
      {"removed at the end", "a\nb\nc\nd\n", "     -4:e|f"},
      {"changed in the middle", "a\nb\nC\nd\ne\nf\n", "  +    -2:c"},
      {"changed at the end, without a last line end", "a\nb\nc\nd\ne\nF", "     + -5:f"},
      {"all removed", "", " -0:a|b|c|d|e|f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(CompareLines(old_text, SplitLines(c.new_text))), c.expected) << c.what;
}

// A line end closes a line and opens none, so a final one adds no empty line. CR LF counts once
// and LF CR twice: in a, CR, CR, LF, b the first CR ends a and the pair after it ends an empty
// line. One byte-order mark is dropped; a second stays as text of the first line.
TEST(SplitLines, CutsAtEachKindOfLineEndAsTheListingsLoadLines) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {"\xEF\xBB\xBF"
        "a"}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r", {"a"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\nb\rc\n\r\n", {"a", "", "b", "c", ""}},
      {std::string("a\0b\nc", 5), {std::string_view("a\0b", 3), "c"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
  // Many lines of one kind of end, then of another: each line once, in order.
  std::string text;
  std::vector<std::string> expected;
  for (int k = 0; k < 3000; ++k) {
    expected.push_back(std::to_string(k));
    text += expected.back() + (k < 1000 ? "\r" : k < 2000 ? "\r\n" : "\n");
  }
  const std::vector<std::string_view> lines = SplitLines(text);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected);
}

TEST(LineChanges, RemovedBeforeFindsEachBlockAtItsLineOnly) {
  // Removed before the first line, in the middle, and after the last.
  LineChanges c = CompareLines("x\na\nb\ny\nc\nz\n", SplitLines("a\nb\nc\n"));
  ASSERT_EQ(Describe(c), "    -0:x -2:y -3:z");
  // Filled by hand, so the loop covers lookups before IndexRemoved has run; two of them are
  // repeated with the index below.
  LineChanges searched;
  searched.changed = c.changed;
  searched.removed = c.removed;
  for (const LineChanges* changes : {&c, &searched}) {
    // With three new lines a block can stand at 0 to 3, where 3 is after the last line; -1, 4 and
    // 5 lie outside and must give null.
    for (int line = -1; line <= 5; ++line) {
      const LineChanges::Removed* r = changes->RemovedBefore(line);
      const bool expected = line == 0 || line == 2 || line == 3;
      ASSERT_EQ(r != nullptr, expected) << line;
      if (r) {
        EXPECT_EQ(r->before, line);
      }
    }
  }
  searched.IndexRemoved();
  EXPECT_EQ(searched.RemovedBefore(2)->lines, std::vector<std::string>{"y"});
  EXPECT_EQ(searched.RemovedBefore(1), nullptr);
}

TEST(CompareLines, LineEndsAndAByteOrderMarkAreNoChange) {
  const std::string lf = "unit A;\ninterface\nimplementation\nend.\n";
  for (const std::string& other :
       {std::string("unit A;\r\ninterface\r\nimplementation\r\nend.\r\n"),
        std::string("unit A;\rinterface\rimplementation\rend."),
        std::string("\xEF\xBB\xBFunit A;\ninterface\nimplementation\nend.\n")}) {
    // Both directions are tried, since the old side is passed whole and the new side already cut:
    // each must treat the mark and the line ends alike. The text with CR ends also lacks its last
    // line end.
    const LineChanges c = CompareLines(other, SplitLines(lf));
    EXPECT_TRUE(c.Unchanged()) << Describe(c);
    EXPECT_TRUE(CompareLines(lf, SplitLines(other)).Unchanged());
  }
  // Only the changed line shows, whatever each side's line ends.
  EXPECT_EQ(Describe(CompareLines("a\r\nb\r\nc\r\n", SplitLines("a\nB\nc\n"))), " +  -1:b");
}

TEST(CompareLines, ComparesBytesOfAnyEncoding) {
  // Windows-1252 text, and a NUL: no line is taken for binary data.
  const std::string old_text = std::string(
      "{ Gr\xFC\xDF"
      "e }\nx := 1;\ny\0z\n",
      22);
  const std::string new_text = std::string(
      "{ Gr\xFC\xDF"
      "e }\nx := 2;\ny\0z\n",
      22);
  EXPECT_EQ(Describe(CompareLines(std::string_view(old_text.data(), old_text.size()),
                                  SplitLines(std::string_view(new_text.data(), new_text.size())))),
            " +  -1:x := 1;");
}

TEST(CompareLines, AChangeInsideACommentOfSeveralLinesIsThatLine) {
  const std::string old_text = "(* first\n   second\n   third *)\nbegin\nend.\n";
  const std::string new_text = "(* first\n   2nd\n   third *)\nbegin\nend.\n";
  EXPECT_EQ(Describe(CompareLines(old_text, SplitLines(new_text))), " +    -1:   second");
}

TEST(CompareLines, EachOfThousandsOfLinesMatchesOnlyItsEqual) {
  // Ten thousand different lines, and every tenth one empty: a line matches no
  // other that only looks like it in part.
  auto text_line = [](int k) { return k % 10 == 9 ? std::string() : "line " + std::to_string(k); };
  std::string old_text;
  for (int k = 0; k < 10000; ++k) old_text += text_line(k) + "\n";
  struct Case {
    const char* what;
    int changed = -1;                    // the line changed; -1: none
    // With these defaults the range test below, k >= -1 and k < -1, holds for no line.
    int removed_from = -1, removed = 0;  // the lines removed
    bool added_at_end = false;
    int added_at_start = 0;  // new lines before all others
  } cases[] = {
      {"the same"},
      {"one line changed", 5000},
      {"lines removed", -1, 9000, 5},
      {"a line added", -1, -1, 0, true},
      {"all of them", 64, 4096, 3, true},
      // Every line after them stands elsewhere than in the old text.
      {"lines added at the start", -1, -1, 0, false, 7},
      {"lines removed at the start", -1, 0, 12},
      {"a removed empty line", -1, 19, 1},
      {"removed at the start, added at the end", -1, 0, 3, true},
  };
  for (const Case& c : cases) {
    std::string new_text, expected, removed;
    for (int k = 0; k < c.added_at_start; ++k) {
      new_text += "new " + std::to_string(k) + "\n";
      expected += '+';
    }
    for (int k = 0; k < 10000; ++k) {
      if (k >= c.removed_from && k < c.removed_from + c.removed) {
        // The bar depends on what is collected so far, so a block that starts with an empty line
        // may hold only that line, as the case at 19 does.
        removed += (removed.empty() ? "" : "|") + text_line(k);
        continue;
      }
      new_text += (k == c.changed ? "changed " + std::to_string(k) : text_line(k)) + "\n";
      expected += k == c.changed ? '+' : ' ';
    }
    if (c.added_at_end) {
      new_text += "line 1\n";
      expected += '+';
    }
    // Old line numbers serve as new ones here only because no case mixes lines added at the start
    // with a change or a removal, and the one case with both a change and a removal has the change
    // first, 64 before 4096. The blocks are expected in that order too.
    if (c.changed >= 0) expected += " -" + std::to_string(c.changed) + ":" + text_line(c.changed);
    if (c.removed > 0) expected += " -" + std::to_string(c.removed_from) + ":" + removed;
    EXPECT_EQ(Describe(CompareLines(old_text, SplitLines(new_text))), expected) << c.what;
  }
}

TEST(CompareLines, ALineMadeACopyOfAnotherIsChangedWhereverTheOtherIs) {
  // The last of five thousand different lines takes the text of one before it:
  // 64 and 4096 lines before, and the like, are as far as other lines.
  std::string old_text;
  for (int k = 0; k < 5000; ++k) old_text += "line " + std::to_string(k) + "\n";
  const std::string head = old_text.substr(0, old_text.rfind("line 4999"));
  // The copied line keeps its own old partner, so the last line must show as changed whether the
  // other stands next to it, as 4998 does, or far off, as 903 (4999 - 4096) does.
  for (const int copied : {0, 1, 4998, 4999 - 64, 4999 - 128, 4999 - 4096, 4999 - 4096 - 64}) {
    const std::string new_text = head + "line " + std::to_string(copied) + "\n";
    EXPECT_EQ(Describe(CompareLines(old_text, SplitLines(new_text))),
              std::string(4999, ' ') + "+ -4999:line 4999")
        << copied;
  }
}

// A repository of two commits, made with git itself.
struct ChangeSourceTest : testing::Test {
  TempDir dir;
  WorkingFolder cwd;
  // The -c settings must stand before the subcommand; they give the commits an author and the
  // first branch the name main, which a test uses. HOME and GIT_CONFIG_NOSYSTEM keep the machine's
  // own settings out. A failed ASSERT_EQ leaves only this function, but GoogleTest then skips the
  // test body after SetUp.
  void Git(const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "-c", "user.name=QPL", "-c", "user.email=qpl@example.org", "-c", "init.defaultBranch=main"};
    all.insert(all.end(), args.begin(), args.end());
    // Written test::Run because a plain Run would name the member of testing::Test.
    RunResult r = test::Run("git", all, dir / "repo",
                            {"", {"HOME=" + dir.path().string(), "GIT_CONFIG_NOSYSTEM=1"}});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Between the commits Kept stays the same, Old gains its third line, Gone is deleted, New
  // appears and Named moves with its content unchanged. The working files equal the second commit,
  // so HEAD~1 shows these changes and HEAD shows none.
  void SetUp() override {
    fs::create_directories(dir.path() / "repo");
    Git({"init", "-q"});
    dir.Write("repo/src/Kept.pas", "unit Kept;\nend.\n");
    dir.Write("repo/src/Old.pas", "unit Old;\ninterface\nimplementation\nend.\n");
    dir.Write("repo/src/Gone.pas",
              "unit Gone;\ninterface\nconst\n  Lost = 1;\n  Found = 2;\nimplementation\nend.\n");
    dir.Write("repo/src/Named.pas",
              "unit Named;\ninterface\nprocedure A;\nprocedure B;\nimplementation\n"
              "procedure A;\nbegin\nend;\nprocedure B;\nbegin\nend;\nend.\n");
    Git({"add", "-A"});
    Git({"commit", "-qm", "one"});
    dir.Write("repo/src/Old.pas", "unit Old;\ninterface\nuses New;\nimplementation\nend.\n");
    dir.Write("repo/src/New.pas", "unit New;\n{ just made }\nbegin\nend.\n");
    fs::remove(dir.path() / "repo/src/Gone.pas");
    Git({"mv", "src/Named.pas", "src/Renamed.pas"});
    Git({"add", "-A"});
    Git({"commit", "-qm", "two"});
    cwd.ChangeTo(dir / "repo");
  }
  // Here name is relative to the repository, and text must live through the call because
  // SplitLines gives views into it. An empty result means the source offers this file no
  // comparison; a file that a folder or revision lacks comes back as new_file instead.
  std::optional<LineChanges> Compare(ChangeSource& source, const std::string& name) {
    const std::string path = dir / ("repo/" + name);
    const std::string text = ReadFileBytes(path);
    return source.Compare(path, SplitLines(text));
  }
};

TEST_F(ChangeSourceTest, ARevisionGivesEachFileAsItWasThen) {
  auto source = ChangeSource::Open("HEAD~1");
  auto kept = Compare(*source, "src/Kept.pas");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->Unchanged());
  auto old = Compare(*source, "src/Old.pas");
  ASSERT_TRUE(old);
  EXPECT_EQ(Describe(*old), "  +  ");
  auto added = Compare(*source, "src/New.pas");
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->new_file);
  EXPECT_EQ(Describe(*added), "++++");
  // Found by its content under its old name.
  auto renamed = Compare(*source, "src/Renamed.pas");
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(renamed->new_file);
  EXPECT_EQ(renamed->old_name, "src/Named.pas");
  EXPECT_TRUE(renamed->Unchanged());
  // The same revision named otherwise.
  EXPECT_TRUE(Compare(*ChangeSource::Open("main~1"), "src/Kept.pas")->Unchanged());
  // The working files equal HEAD, so the line that is new against HEAD~1 is unchanged here.
  EXPECT_TRUE(Compare(*ChangeSource::Open("HEAD"), "src/Old.pas")->Unchanged());
}

TEST_F(ChangeSourceTest, AFolderGivesTheFilesUnderTheSamePaths) {
  dir.Write("v1/repo/src/Old.pas", "unit Old;\ninterface\nimplementation\nend.\n");
  auto source = ChangeSource::Open("../v1/repo");
  EXPECT_EQ(Describe(*Compare(*source, "src/Old.pas")), "  +  ");
  EXPECT_TRUE(Compare(*source, "src/Kept.pas")->new_file);
}

TEST_F(ChangeSourceTest, AFileIsTheOldVersionOfTheFirstFileOnly) {
  dir.Write("Old.v1", "unit Old;\ninterface\nimplementation\nend.\n");
  auto source = ChangeSource::Open(dir / "Old.v1");
  EXPECT_EQ(Describe(*Compare(*source, "src/Old.pas")), "  +  ");
  // Old.v1 went to the first file asked about; in a folder source a missing file would be new
  // instead.
  EXPECT_FALSE(Compare(*source, "src/Kept.pas"));
}

TEST_F(ChangeSourceTest, TheFirstFileIsComparedAheadAsItWouldBeWhenAsked) {
  dir.Write("Old.v1", "unit Old;\ninterface\nimplementation\nend.\n");
  dir.Write("v1/repo/src/Old.pas", "unit Old;\ninterface\nimplementation\nend.\n");
  for (const std::string& old : {dir / "Old.v1", dir / "v1/repo", std::string("HEAD~1")}) {
    SCOPED_TRACE(old);
    // Begun when opened, named as the command names it; asked by its path.
    auto source = ChangeSource::Open(old, {"src/Old.pas", "src/Kept.pas"});
    EXPECT_EQ(Describe(*Compare(*source, "src/Old.pas")), "  +  ");
    // Taken once: asked again, it is compared again.
    EXPECT_EQ(Describe(*Compare(*source, "src/Old.pas")), "  +  ");
    // Begun for one file and asked about another first.
    auto other = ChangeSource::Open(old, {"src/Kept.pas"});
    // For the single old file this shows that it belongs to the first file asked about, not to the
    // first one named when opened.
    EXPECT_EQ(Describe(*Compare(*other, "src/Old.pas")), "  +  ");
  }
  // Without an old version, ahead or not, the file is new.
  auto added = ChangeSource::Open(dir / "v1/repo", {"src/New.pas"});
  EXPECT_TRUE(Compare(*added, "src/New.pas")->new_file);
  // A source dropped before it is asked waits for what it began.
  ChangeSource::Open("HEAD~1", {"src/Old.pas"}).reset();
}

TEST_F(ChangeSourceTest, AnOldFileThatIsTheOutputIsRefusedThoughReadAhead) {
  const std::string old = dir / "Old.v1";
  dir.Write("Old.v1", "unit Old;\ninterface\nimplementation\nend.\n");
  // The comparison may begin here, before the output is protected, so the refusal has to come when
  // the result is asked for.
  auto source = ChangeSource::Open(old, {"src/Old.pas"});
  // The outputs are known once the sources are open.
  ProtectOutput(old);
  EXPECT_THROW(Compare(*source, "src/Old.pas"), EOutputIsInput);
  // The protected names outlast this test's objects, so they are cleared for the tests after it;
  // EXPECT_THROW goes on after a failure, so this line is still reached.
  ClearProtectedOutputs();
}

TEST_F(ChangeSourceTest, ANameThatIsNoFileFolderOrRevisionIsRefused) {
  // The repository has two commits, so HEAD~5 goes back past the first.
  for (const char* old : {"HEAD~5", "no-such-tag", "src/Missing.pas"}) {
    try {
      ChangeSource::Open(old);
      ADD_FAILURE() << old;
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(old), std::string::npos) << e.what();
    }
  }
  // Outside any repository, a revision names nothing.
  cwd.ChangeTo(dir / "repo/..");
  EXPECT_THROW(ChangeSource::Open("HEAD"), EInOutError);
}

TEST_F(ChangeSourceTest, ARevisionIsOfTheRepositoryTheFilesAreInWhereverTheCommandStarts) {
  cwd.ChangeTo(dir / "repo/..");
  const std::string kept = dir / "repo/src/Kept.pas";
  // Named from outside the repository, by an absolute path and a relative one.
  for (const std::string& file : {kept, std::string("repo/src/Old.pas")}) {
    SCOPED_TRACE(file);
    // The dash leads to no repository, so the search has to go on to the next name. As the working
    // folder is outside the repository, only that name can lead to it; the file not named can then
    // be compared too.
    auto source = ChangeSource::Open("HEAD~1", {"-", file});
    EXPECT_TRUE(Compare(*source, "src/Kept.pas")->Unchanged());
    EXPECT_EQ(Describe(*Compare(*source, "src/Old.pas")), "  +  ");
  }
  // Files outside any repository give the revision nothing to name.
  EXPECT_THROW(ChangeSource::Open("HEAD~1", {"Elsewhere.pas"}), EInOutError);
}

}  // namespace
}  // namespace qpl::test
