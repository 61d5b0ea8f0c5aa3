/*
 * Checks that the UTF-8 functions agree with one another. Decode is pinned by a table of sequences
 * and then serves as the measure for IsValid and SequenceLength, while IsValid is the measure for
 * a Validator fed in pieces. CharLengthAt and IncompleteSuffix are tried on damaged text, where no
 * byte may be lost or waited for in vain.
 */
#include "host/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qpl::utf8 {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  char32_t code_point;
  unsigned length;
  Error error;
};

// Failures report in two ways. Where the bytes form no sequence, the result is the first byte
// alone with length 1; where they do but the value is not allowed, it is that value with its full
// length: E0 9F BF gives 1F shifted by 6 plus 3F, 0x7FF, which two bytes could hold. A sequence
// cut by the end of the text is truncated, one cut by another byte is ill-formed.
const DecodeCase kDecodeCases[] = {
    {"ASCII", "A", U'A', 1, Error::kNone},
    {"NUL", std::string(1, '\0'), 0, 1, Error::kNone},
    {"two bytes", "\xC3\xA9", 0xE9, 2, Error::kNone},
    {"smallest two-byte value", "\xC2\x80", 0x80, 2, Error::kNone},
    {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, Error::kNone},
    {"last value before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, Error::kNone},
    {"first value after the surrogates", "\xEE\x80\x80", 0xE000, 3, Error::kNone},
    {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, Error::kNone},
    {"largest value", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, Error::kNone},
    {"only the first sequence", "\xC3\xA9\xC3\xA9", 0xE9, 2, Error::kNone},
    // C0 and C1 could only ever spell overlong forms: they lead nothing.
    {"C0 lead", "\xC0\x80", 0xC0, 1, Error::kIllFormed},
    {"C1 lead", "\xC1\xBF", 0xC1, 1, Error::kIllFormed},
    {"F5 lead", "\xF5\x80\x80\x80", 0xF5, 1, Error::kIllFormed},
    {"FF", "\xFF", 0xFF, 1, Error::kIllFormed},
    {"lone continuation", "\x80", 0x80, 1, Error::kIllFormed},
    {"lead before ASCII",
     "\xC3"
     "A",
     0xC3, 1, Error::kIllFormed},
    {"cut by a new lead", "\xE2\x82\xC3\xA9", 0xE2, 1, Error::kIllFormed},
    {"truncated two-byte", "\xC3", 0xC3, 1, Error::kTruncated},
    {"truncated three-byte", "\xE2\x82", 0xE2, 1, Error::kTruncated},
    {"truncated four-byte", "\xF0\x9F\x98", 0xF0, 1, Error::kTruncated},
    {"overlong three-byte NUL", "\xE0\x80\x80", 0, 3, Error::kOverlong},
    {"overlong three-byte of a two-byte value", "\xE0\x9F\xBF", 0x7FF, 3, Error::kOverlong},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0xFFFF, 4, Error::kOverlong},
    {"first surrogate", "\xED\xA0\x80", 0xD800, 3, Error::kSurrogate},
    {"last surrogate", "\xED\xBF\xBF", 0xDFFF, 3, Error::kSurrogate},
    {"above the last value", "\xF4\x90\x80\x80", 0x110000, 4, Error::kTooLarge},
};

TEST(Utf8, DecodesOneSequenceAndSaysWhyItIsNotWellFormed) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const Sequence q = Decode(c.bytes);
    // Compared as numbers, so that a failure prints values and not characters.
    EXPECT_EQ(static_cast<std::uint32_t>(q.code_point), static_cast<std::uint32_t>(c.code_point));
    EXPECT_EQ(q.length, c.length);
    EXPECT_EQ(q.error, c.error);
    // A single sequence and nothing after it is valid exactly when it decodes.
    if (q.length == c.bytes.size()) {
      EXPECT_EQ(IsValid(c.bytes), q.Ok());
    }
  }
}

TEST(Utf8, SequenceLengthAgreesWithTheDecoder) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto lead = static_cast<unsigned char>(b);
    // The lead followed by the smallest continuation bytes of a valid value.
    std::string s(1, static_cast<char>(lead));
    // E0 80 80 and F0 80 80 80 would be overlong, so these two leads get the first continuation
    // byte that reaches 0x800 and 0x10000. Bytes left over do no harm, as Decode reads one
    // sequence only.
    s += lead == 0xE0 ? "\xA0\x80\x80" : lead == 0xF0 ? "\x90\x80\x80" : "\x80\x80\x80";
    const std::size_t length = SequenceLength(lead);
    const Sequence q = Decode(s);
    // Length 0 marks a byte that leads nothing, which Decode reports as an error of length 1.
    EXPECT_EQ(length == 0, !q.Ok() && q.length == 1);
    if (length > 0) {
      EXPECT_EQ(q.length, length);
    }
  }
}

TEST(Utf8, ValidatorJudgesATextCutAnywhereAsTheWholeOne) {
  const std::string texts[] = {
      "plain ASCII",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",
      "\xF4\x8F\xBF\xBF",
      "cut at the end \xE2\x82",
      "a surrogate \xED\xA0\x80 inside",
      "a C0 \xC0\x80 lead",
      "\xE2\x82\xC3\xA9 cut by a lead",
      "\x80 a lone continuation",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(testing::PrintToString(t));
    const bool high = std::any_of(t.begin(), t.end(), [](char c) { return c & 0x80; });
    for (std::size_t a = 0; a <= t.size(); ++a) {
      for (std::size_t b = a; b <= t.size(); ++b) {
        // A new Validator for each pair of cuts, as it carries an unfinished sequence from one
        // Feed to the next. Equal cuts feed an empty piece, which must change nothing.
        Validator v;
        v.Feed(std::string_view(t).substr(0, a));
        v.Feed(std::string_view(t).substr(a, b - a));
        v.Feed(std::string_view(t).substr(b));
        ASSERT_EQ(v.Valid(), IsValid(t)) << a << " " << b;
        ASSERT_EQ(v.SawNonAscii(), high) << a << " " << b;
      }
    }
  }
}

TEST(Utf8, EveryByteBelongsToOneDrawnCharacter) {
  struct Case {
    std::string text;
    std::vector<std::size_t> lengths;
  } cases[] = {
      {"a\xC3\xA9z", {1, 2, 1}},
      {"\xE2\x82\xAC\xE2\x82", {3, 2}},  // the cut one keeps what it has
      {"\xC3\xA9\xA9", {2, 1}},          // one continuation too many
      {"\xC0\x80", {1, 1}},              // C0 leads nothing
      {"\xF0\x9F\x98\x80\xF0", {4, 1}},  // four bytes, then a cut lead
      {"\xE2"
       "A",
       {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::vector<std::size_t> lengths;
    // Each step moves on by the length just found, so a length of 0 would never end the loop.
    for (std::size_t i = 0; i < c.text.size(); i += lengths.back())
      lengths.push_back(CharLengthAt(c.text, i));
    EXPECT_EQ(lengths, c.lengths);
  }
}

// The count is of bytes at the end that later bytes could still complete: 2 for E2 82, but 0 for a
// finished C3 A9, even with a stray continuation after it.
TEST(Utf8, IncompleteSuffixIsWhatACutLeftOpen) {
  struct Case {
    std::string text;
    std::size_t open;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"ab\xC3", 1},
      {"ab\xC3\xA9", 0},
      {"ab\xE2\x82", 2},
      {"ab\xF0\x9F\x98", 3},
      {"ab\xF0\x9F\x98\x80", 0},
      {"\x80\x80", 0},  // continuations with no lead: nothing to wait for
      {"ab\xC0", 0},    // a C0 never completes
      {"ab\xC3\xA9\xA9", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IncompleteSuffix(c.text), c.open) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace qpl::utf8
