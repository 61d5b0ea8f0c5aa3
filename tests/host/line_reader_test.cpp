/*
 * Runs the line reader over files whose content is placed around its chunk size, its line limit
 * and its eight-byte steps. Most tests go through ReadAllLines, which collects what ReadLines
 * hands to its callback together with the UTF-8 verdict. The last test drives LineFile chunk by
 * chunk: a first pass leaves a trace, and a second pass given that trace has to find the same
 * bytes or fail.
 */
#include "host/line_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

struct Read {
  std::vector<std::string> lines;
  bool utf8;
};

// Copies each view into a string of its own, so the lines can be compared after the reader is
// done. The limit is the number of bytes kept of a line, give or take a character that straddles
// it.
Read ReadAllLines(const std::string& path, std::size_t limit = 4096) {
  Read r;
  r.utf8 = ReadLines(path, limit, [&](std::string_view l) { r.lines.emplace_back(l); }).utf8;
  return r;
}

// The file is read in chunks of 64 KiB: what a chunk's end cuts must read as if
// nothing were cut.
constexpr std::size_t kChunk = 1 << 16;

// With 65535 letters in front, the next byte is the last of the first chunk, at offset 65535, and
// the one after it opens the second chunk. So the CR and its LF, or C3 and its A9, arrive in
// different reads. A CR in that place can be judged only once the next chunk shows whether an LF
// follows.
TEST(ReadLines, WhatAChunkEndCutsReadsWhole) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
    bool utf8;
  } cases[] = {
      {"CR LF across the cut",
       std::string(kChunk - 1, 'a') + "\r\nb",
       {std::string(kChunk - 1, 'a'), "b"},
       false},
      {"a UTF-8 sequence across the cut",
       std::string(kChunk - 1, 'a') + "\xC3\xA9",
       {std::string(kChunk - 1, 'a') + "\xC3\xA9"},
       true},
      {"a sequence left open at the end",
       std::string(kChunk - 1, 'a') + "\xC3",
       {std::string(kChunk - 1, 'a') + "\xC3"},
       false},
      {"a lone CR at the cut, a line after it",
       std::string(kChunk - 1, 'a') + "\rb\r\rc",
       {std::string(kChunk - 1, 'a'), "b", "", "c"},
       false},
      {"a line that ends with the chunk, an empty one after it",
       std::string(kChunk - 1, 'a') + "\n\nb",
       {std::string(kChunk - 1, 'a'), "", "b"},
       false},
      {"a line that starts before the cut and ends after it",
       "x\n" + std::string(kChunk, 'a') + "\ny",
       {"x", std::string(kChunk, 'a'), "y"},
       false},
      {"NUL bytes are text, no line ends",
       std::string(kChunk + 3, '\0') + "\n" + std::string(2, '\0'),
       {std::string(kChunk + 3, '\0'), std::string(2, '\0')},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    // The longest line in the table has 65539 bytes (kChunk + 3), below this limit of 65544, so no
    // case loses text to the limit.
    Read r = ReadAllLines(d.Write("f.txt", c.content), kChunk + 8);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.utf8, c.utf8);
  }
}

TEST(ReadLines, KeepsTheHeadOfALongLineAndReadsOnPastIt) {
  TempDir d;
  const std::string head = "\xEF\xBB\xBF" + std::string(4095, 'x');
  // The 4096th character is one of two bytes: it is kept whole, never cut in half.
  Read r = ReadAllLines(d.Write("f.txt", head + "\xC3\xA9" + std::string(100000, 'y') + "\nz"));
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], std::string(4095, 'x') + "\xC3\xA9");
  EXPECT_EQ(r.lines[1], "z");
  EXPECT_TRUE(r.utf8);
}

TEST(ReadLines, KeepsTheLimitOfEveryLineWhereverTheChunksEnd) {
  // Lines longer than the limit, cut by chunk ends at every place: inside the
  // kept head, inside the rest, right after a line end.
  std::string content;
  std::vector<std::string> lines;
  // The first two lengths fit the limit of 4096 and 4097 is the first to be cut. 70000 is longer
  // than one chunk and 140000 longer than two, so the skipping of a line's rest has to carry over
  // from chunk to chunk. Length 0 must still give an empty line.
  for (std::size_t n : {4095u, 4096u, 4097u, 70000u, 140000u, 0u, 5u}) {
    const std::string line(n, static_cast<char>('a' + lines.size()));
    content += line + "\r\n";
    lines.push_back(line.substr(0, 4096));
  }
  TempDir d;
  EXPECT_EQ(ReadAllLines(d.Write("f.txt", content)).lines, lines);
}

// The verdict needs at least one well-formed sequence beyond ASCII; a byte-order mark does not
// count as one. A lone E9 lacks its continuation bytes, C0 80 is an overlong form of NUL, and ED
// A0 80 encodes a surrogate.
TEST(ReadLines, Utf8TextIsWellFormedAndNotPlainAscii) {
  struct Case {
    std::string content;
    bool utf8;
  } cases[] = {
      {"plain", false},      {"\xEF\xBB\xBFplain after a byte-order mark", false},
      {"caf\xC3\xA9", true}, {"caf\xE9", false},
      {"\xC0\x80", false},   {"\xED\xA0\x80", false},
  };
  for (const Case& c : cases) {
    TempDir d;
    EXPECT_EQ(ReadAllLines(d.Write("f.txt", c.content)).utf8, c.utf8)
        << testing::PrintToString(c.content);
  }
}

// The name on disk differs in case from the one asked for. The error for a missing file quotes the
// path as the caller wrote it.
TEST(ReadLines, FindsTheFileAsTheHostDoesAndNamesItAsGiven) {
  TempDir d;
  d.Write("Unit1.PAS", "unit Unit1;");
  EXPECT_EQ(ReadAllLines(d / "unit1.pas").lines, std::vector<std::string>{"unit Unit1;"});
  const std::string missing = d / "missing.pas";
  try {
    ReadAllLines(missing);
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
}

// Line ends at every place in the eight bytes the reader looks at together.
TEST(ReadLines, FindsALineEndAtAnyPlaceOfAWord) {
  std::string content;
  std::vector<std::string> lines;
  const char* const ends[] = {"\n", "\r\n", "\r"};
  // The growing lengths shift the line ends through the word positions, while length % 3 picks the
  // ending. A lone CR is always followed by a letter here, so it cannot merge with a following LF.
  // The file ends with a line end, after which no further empty line is expected.
  for (int length = 0; length < 40; ++length) {
    lines.push_back(
        std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26)));
    content += lines.back() + ends[length % 3];
  }
  TempDir d;
  EXPECT_EQ(ReadAllLines(d.Write("f.txt", content)).lines, lines);
}

// A file read a second time with what the first read found: the same lines and
// verdict, or, where the file has changed meanwhile, a read error at the chunk
// that differs.
TEST(LineFile, ASecondReadFindsTheSameFileOrFailsWhereItChanged) {
  // A line has 23 bytes, so the loop stops at 196627: three full chunks and a fourth of 19 bytes.
  // Changes at the very end therefore show up only after three good chunks.
  const std::string line = "caf\xC3\xA9 line of the file\n";
  std::string content;
  while (content.size() < 3 * kChunk) content += line;
  struct Case {
    const char* name;
    std::string changed;
    std::size_t chunks_read;  // before the failure; 0: none
  };
  std::string one_byte = content;
  // The size stays the same, so only a comparison of the content can notice this change.
  one_byte[kChunk + 10] = 'X';
  const Case cases[] = {
      {"the same", content, 0},
      {"a byte changed in the second chunk", one_byte, 1},
      {"a byte added at the end", content + "x", 3},
      {"cut short", content.substr(0, content.size() - 1), 3},
      {"cut to its first chunk", content.substr(0, kChunk), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string path = d.Write("f.pas", content);
    std::vector<std::string> first;
    const std::function<void(std::string_view)> keep_first = [&](std::string_view l) {
      first.emplace_back(l);
    };
    // The first pass has to reach the end before its result and trace describe the whole file.
    LineFile a(path, 4096, keep_first);
    while (a.ReadChunk()) {
    }
    EXPECT_TRUE(a.Result().utf8);
    EXPECT_EQ(a.Trace().bytes, content.size());
    d.Write("f.pas", c.changed);

    std::vector<std::string> second;
    const std::function<void(std::string_view)> keep_second = [&](std::string_view l) {
      second.emplace_back(l);
    };
    // This reader is given the address of the first one's trace, so a has to outlive b.
    LineFile b(path, 4096, keep_second, &a.Trace());
    // Counts the chunks accepted before the exception. For the file cut to 65536 bytes, one chunk
    // matches and the failure comes where the second should be.
    std::size_t chunks = 0;
    try {
      while (b.ReadChunk()) ++chunks;
      EXPECT_EQ(c.chunks_read, 0u) << "no failure";
      EXPECT_EQ(second, first);
      EXPECT_TRUE(b.Result().utf8);
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Read error on \"" + path + "\". The file changed while it was read.");
      EXPECT_EQ(chunks, c.chunks_read);
    }
  }
}

}  // namespace
}  // namespace qpl::test
