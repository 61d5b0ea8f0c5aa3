#include "engine/text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace qpl::test {
namespace {

// Lines of every length up to the limit, enough of them to fill several of the
// list's blocks, each telling its number.
std::vector<std::string> ManyLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line = std::to_string(i) + ":";
    line.resize(static_cast<std::size_t>(i * 37 % 4097), static_cast<char>('a' + i % 26));
    if (i % 500 == 0) line.clear();
    lines.push_back(line);
  }
  return lines;
}

TEST(TStrings, KeepsEveryLineAcrossItsBlocks) {
  TStrings list;
  const std::vector<std::string> lines = ManyLines();
  for (const std::string& l : lines) list.Add(l);
  ASSERT_EQ(list.Count(), static_cast<int>(lines.size()));
  for (int i = 0; i < list.Count(); ++i)
    ASSERT_EQ(list[i], lines[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(list.Items(), lines);

  const TStrings copy = list;
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(copy.Items(), lines);
  list.Add("again");
  EXPECT_EQ(list.Items(), std::vector<std::string>{"again"});
}

TEST(TStrings, ChangesLinesEitherSideOfAnIndexPage) {
  // Lines on both sides of the index's page edges, set shorter and longer.
  TStrings list;
  std::vector<std::string> lines;
  for (int i = 0; i < 2049; ++i) {
    lines.push_back("line " + std::to_string(i));
    list.Add(lines.back());
  }
  for (const int i : {1023, 1024, 2047, 2048}) {
    lines[static_cast<std::size_t>(i)] = i % 2 ? "x" : std::string(300, 'y');
    list.Set(i, lines[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(list.Items(), lines);
}

TEST(TStrings, CutsAtTheReadLimit) {
  TStrings list;
  list.Add(std::string(TStrings::kReadLimit + 10, 'x'));
  list.Add("short");
  list.Set(1, std::string(TStrings::kReadLimit + 1, 'y'));
  EXPECT_EQ(list[0], std::string(TStrings::kReadLimit, 'x'));
  EXPECT_EQ(list[1], std::string(TStrings::kReadLimit, 'y'));
}

TEST(TStrings, SetChangesOneLineOnly) {
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"shorter", "ab"},
      {"as long", "12345"},
      {"longer", "a longer text than before"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStrings list;
    for (const char* l : {"first", "12345", "third"}) list.Add(l);
    list.Set(1, c.value);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"first", c.value, "third"}));
    list.Add("fourth");
    EXPECT_EQ(list[1], c.value);
    EXPECT_EQ(list[3], "fourth");
  }
}

TEST(TStrings, TakesItsOwnLines) {
  TStrings list;
  list.Add("abc");
  list.Add(list[0]);  // a view of the list itself
  list.Set(0, list[1].substr(1));
  list.Set(1, std::string(list[1]) + std::string(list[1]));
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"bc", "abcabc"}));
}

TEST(TStrings, KeepsLengthsEitherSideOf255) {
  // Lines shorter than 255 characters keep their length in one byte, longer ones
  // elsewhere: lengths at the edge, set across it both ways, among long neighbours.
  const std::size_t lengths[] = {254, 255, 256, 0, 300, 4096, 1};
  struct Change {
    int line;
    std::size_t to;
  } changes[] = {{0, 255}, {1, 254}, {2, 256}, {3, 300}, {4, 10}, {5, 4000}, {1, 600}};
  TStrings list;
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < std::size(lengths); ++k) {
    lines.emplace_back(lengths[k], static_cast<char>('a' + k));
    list.Add(lines.back());
  }
  TStrings held;
  for (int i = 0; i < list.Count(); ++i) held.AddLineOf(list, i);
  EXPECT_EQ(held.Items(), lines);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.line);
    lines[static_cast<std::size_t>(c.line)].assign(c.to, 'z');
    list.Set(c.line, lines[static_cast<std::size_t>(c.line)]);
    EXPECT_EQ(list.Items(), lines);
  }
  EXPECT_EQ(TStrings(list).Items(), lines);
}

TEST(TStrings, RefusesALineThatIsNotThere) {
  TStrings list;
  list.Add("one");
  EXPECT_THROW(list[1], std::out_of_range);
  EXPECT_THROW(list[-1], std::out_of_range);
  EXPECT_THROW(list.Set(1, "x"), std::out_of_range);
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

TEST(TStrings, ALineHeldFromAnotherListOutlivesItsChanges) {
  TStrings source;
  for (const char* l : {"var", "  X: Integer;", "end;"}) source.Add(l);
  TStrings held;
  held.AddLineOf(source, 1);
  held.AddLineOf(source, 2);
  held.Add("own");
  // The source's line changes, shorter in place or longer elsewhere: the held
  // line stays as it was when added.
  source.Set(1, "  X");
  source.Set(2, "a longer end than before;");
  EXPECT_EQ(source.Items(), (std::vector<std::string>{"var", "  X", "a longer end than before;"}));
  EXPECT_EQ(held.Items(), (std::vector<std::string>{"  X: Integer;", "end;", "own"}));
  // Neither does a change of the held line reach the source.
  held.Set(0, "  Y");
  EXPECT_EQ(source[1], "  X");
  source.Clear();
  EXPECT_EQ(held.Items(), (std::vector<std::string>{"  Y", "end;", "own"}));

  // Chains: a list holding a held line, across the source's blocks.
  TStrings big;
  const std::vector<std::string> lines = ManyLines();
  for (const std::string& l : lines) big.Add(l);
  TStrings every_third, report;
  for (int i = 0; i < big.Count(); i += 3) every_third.AddLineOf(big, i);
  big.Clear();
  for (int i = 0; i < every_third.Count(); ++i) {
    report.Add("-");
    report.AddLineOf(every_third, i);
  }
  ASSERT_EQ(report.Count(), 2 * every_third.Count());
  for (int i = 0; i < every_third.Count(); ++i)
    ASSERT_EQ(report[2 * i + 1], lines[static_cast<std::size_t>(3 * i)]) << i;
}

// A cleared list fills again from where its texts were, unless another list
// holds one of them: that one stays as it was.
TEST(TStrings, RefillsAfterAClearWithoutTouchingLinesOthersHold) {
  TStrings list, held;
  list.Add("first");
  list.Add("second");
  held.AddLineOf(list, 1);
  list.Clear();
  list.Add("third, longer than the others");
  EXPECT_EQ(held.Items(), (std::vector<std::string>{"second"}));
  held.Clear();
  list.Clear();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i)
      list.Add("round " + std::to_string(round) + " line " + std::to_string(i));
    EXPECT_EQ(list.Items(),
              (std::vector<std::string>{"round " + std::to_string(round) + " line 0",
                                        "round " + std::to_string(round) + " line 1",
                                        "round " + std::to_string(round) + " line 2"}));
    held.AddLineOf(list, 0);
    list.Clear();
  }
  EXPECT_EQ(held.Items(),
            (std::vector<std::string>{"round 0 line 0", "round 1 line 0", "round 2 line 0"}));
}

// Numbers stay with their lines whatever happens to the list: lines added with
// and without one, a change of text that moves the line, a copy, a clear.
TEST(TStrings, KeepsTheNumberALineWasAddedWith) {
  TStrings source;
  for (int i = 0; i < 2000; ++i) source.Add("line " + std::to_string(i));
  TStrings list;
  list.Add("plain");
  list.AddLineOf(source, 7, 8);
  list.AddLineOf(source, 9);
  list.AddLineOf(source, 1999, 2000);
  list.Add("last");
  auto numbers = [](const TStrings& l) {
    std::vector<std::uint32_t> n;
    for (int i = 0; i < l.Count(); ++i) n.push_back(l.Number(i));
    return n;
  };
  const std::vector<std::uint32_t> expected{0, 8, 0, 2000, 0};
  EXPECT_EQ(numbers(list), expected);
  EXPECT_EQ(list[3], "line 1999");

  list.Set(1, std::string(300, 'x'));  // longer: stored anew
  EXPECT_EQ(numbers(list), expected);
  const TStrings copy = list;
  EXPECT_EQ(numbers(copy), expected);
  EXPECT_EQ(copy.Items(), list.Items());
  EXPECT_THROW(list.Number(5), std::out_of_range);
  list.Clear();
  list.Add("again");
  EXPECT_EQ(list.Number(0), 0u);
}

}  // namespace
// A streamed list gives back what lies behind the line it is read at: what is
// still ahead reads as it was added, what is behind can no longer be read, and
// the lines other lists took from it stay theirs.
TEST(TStrings, AStreamedListGivesBackTheLinesBehindAndOthersKeepWhatTheyTook) {
  const std::vector<std::string> lines = ManyLines();
  TStrings stream;
  stream.Stream();
  TStrings taken;
  std::vector<std::string> expected_taken;
  std::size_t next = 0;
  for (int at = 0; at < static_cast<int>(lines.size()); at += 250) {
    // Lines are added ahead of where the list is read, as a chunk of a file
    // brings them.
    for (; next < lines.size() && next < static_cast<std::size_t>(at) + 400; ++next)
      stream.Add(lines[next]);
    stream.ReleaseBefore(at);
    for (int i = at; i < stream.Count(); ++i)
      ASSERT_EQ(stream[i], lines[static_cast<std::size_t>(i)]) << i;
    if (at > 0) {
      EXPECT_THROW((void)stream[at - 1], std::out_of_range);
    }
    taken.AddLineOf(stream, at, static_cast<std::uint32_t>(at + 1));
    expected_taken.push_back(lines[static_cast<std::size_t>(at)]);
  }
  EXPECT_EQ(stream.Count(), static_cast<int>(lines.size()));
  // Everything behind the last line given back, the list's blocks with it.
  stream.ReleaseBefore(stream.Count());
  EXPECT_THROW((void)stream[stream.Count() - 1], std::out_of_range);
  EXPECT_EQ(taken.Items(), expected_taken);
  EXPECT_EQ(taken.Number(1), 251u);
  // A window that starts further on: its lines are numbered from there, and
  // those before it were never there.
  for (const int first : {0, 1, 255, 256, 1023, 1024, 5000}) {
    SCOPED_TRACE(first);
    TStrings window;
    window.StartAt(first);
    EXPECT_EQ(window.Count(), first);
    for (std::size_t k = 0; k < 600; ++k) window.Add(lines[k]);
    for (std::size_t k = 0; k < 600; ++k)
      ASSERT_EQ(window[first + static_cast<int>(k)], lines[k]) << k;
    if (first > 0) {
      EXPECT_THROW((void)window[first - 1], std::out_of_range);
    }
    taken.Clear();
    taken.AddLineOf(window, first + 599);
    window.Clear();
    EXPECT_EQ(taken[0], lines[599]);
  }
  // Cleared, it is a list like any other again.
  stream.Clear();
  stream.Add("again");
  stream.ReleaseBefore(1);
  EXPECT_EQ(stream[0], "again");
}

}  // namespace qpl::test
