// The styling step: the classic character machine, and a lexer of Pascal as
// Delphi and Free Pascal read it that also finds routine headings.
//
// This runs for every line of every listing: it allocates nothing once the
// caller's StyledLine has grown to the longest line.

#include "engine/pascal_style.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qpl::pascal {
namespace {

constexpr bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordChar(unsigned char c) { return IsLetter(c) || IsDigit(c); }
constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ---------------------------------------------------------------------------
// The classic machine.

// The words it prints bold, and no others (PROTECTED and FINALIZATION print plain).
constexpr std::array<std::string_view, 64> kClassicWords = {
    "AND",         "AS",         "ASM",     "ARRAY",
    "BEGIN",       "CASE",       "CLASS",   "CONST",
    "CONSTRUCTOR", "DESTRUCTOR", "DIV",     "DO",
    "DOWNTO",      "ELSE",       "END",     "EXCEPT",
    "EXPORTS",     "FILE",       "FINALLY", "FOR",
    "FUNCTION",    "GOTO",       "IF",      "IMPLEMENTATION",
    "IN",          "INHERITED",  "INLINE",  "INITIALIZATION",
    "INTERFACE",   "IS",         "LABEL",   "LIBRARY",
    "MOD",         "NIL",        "NOT",     "OBJECT",
    "OF",          "OR",         "PACKED",  "PROCEDURE",
    "PROGRAM",     "PROPERTY",   "RAISE",   "RECORD",
    "REPEAT",      "SET",        "SHL",     "SHR",
    "STRING",      "THEN",       "TO",      "TRY",
    "TYPE",        "UNIT",       "UNTIL",   "USES",
    "VAR",         "WHILE",      "WITH",    "XOR",
    "PRIVATE",     "PUBLIC",     "ON",      "PUBLISHED",
};

constexpr std::size_t kLongestWord = 14;  // IMPLEMENTATION, INITIALIZATION, RESOURCESTRING

// The classic words bucketed by length and first letter, each bucket a bit set of
// indexes into kClassicWords: a lookup compares against one or two candidates.
class ClassicWordIndex {
 public:
  constexpr ClassicWordIndex() {
    for (std::size_t i = 0; i < kClassicWords.size(); ++i) {
      std::string_view w = kClassicWords[i];
      buckets_[Bucket(w.size(), w[0])] |= std::uint64_t{1} << i;
    }
  }

  // upper: a word already upper-cased.
  constexpr bool Contains(std::string_view upper) const {
    if (upper.size() < 2 || upper.size() > kLongestWord) return false;
    if (upper[0] < 'A' || upper[0] > 'Z') return false;
    for (std::uint64_t set = buckets_[Bucket(upper.size(), upper[0])]; set != 0; set &= set - 1) {
      if (kClassicWords[static_cast<std::size_t>(std::countr_zero(set))] == upper) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t Bucket(std::size_t length, char first) {
    return length * 26 + static_cast<std::size_t>(first - 'A');
  }
  std::array<std::uint64_t, (kLongestWord + 1) * 26> buckets_{};
};

constexpr ClassicWordIndex kClassicIndex;

// A word upper-cased into buf; empty when it is longer than every reserved word,
// which makes it none of them.
std::string_view UpperWord(std::string_view word, std::array<char, kLongestWord>& buf) {
  if (word.size() > kLongestWord) return {};
  for (std::size_t k = 0; k < word.size(); ++k) buf[k] = Upper(word[k]);
  return {buf.data(), word.size()};
}

void AddRun(StyledLine& out, std::uint32_t begin, std::uint32_t end, RunKind kind) {
  if (kind != RunKind::kCarry && !out.runs.empty() && out.runs.back().kind == kind &&
      out.runs.back().end == begin) {
    out.runs.back().end = end;
    return;
  }
  out.runs.push_back(Run{begin, end, kind});
}

constexpr RunKind kClassicKinds[] = {RunKind::kCarry, RunKind::kComment, RunKind::kPlain,
                                     RunKind::kReserved};

// Every decision looks at the character itself, the one before it and the one
// after it; the steps run in this order and each sees what the steps before it
// changed.
LineState StyleClassic(std::string_view line, LineState s, StyledLine& out) {
  bool is_keyword = false;
  const std::size_t n = line.size();
  auto at = [&](std::size_t i, char c) { return i < n && line[i] == c; };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = line[i];
    // 1. Comment opening, unless a character literal holds the opener.
    if ((c == '{' || (c == '(' && at(i + 1, '*'))) && !(i > 0 && line[i - 1] == '\'')) {
      s.style = kClassicComment;
      s.at_word_start = false;
    }
    // 2. Apostrophe: flips the string flag in every state, inside a comment too.
    if (c == '\'') {
      s.in_string = !s.in_string;
      s.style = kClassicPlain;
    }
    // 3. Word scan, whatever the style state.
    if (s.at_word_start && !s.in_string && IsWordChar(static_cast<unsigned char>(c))) {
      std::size_t end = i;
      while (end < n && IsWordChar(static_cast<unsigned char>(line[end]))) ++end;
      std::array<char, kLongestWord> buf{};
      const std::string_view w = UpperWord(line.substr(i, end - i), buf);
      is_keyword = kClassicIndex.Contains(w);
      if (w == "IMPLEMENTATION") s.in_implementation = true;
      if (w == "PROCEDURE" && s.in_implementation)
        out.headings.push_back(static_cast<std::uint32_t>(i));
      s.at_word_start = false;
    }
    // 4. Reserved word.
    if (is_keyword && !s.in_string && s.style != kClassicComment) s.style = kClassicReserved;
    // 5. Non-letter: digits and the underscore too, so they end a word.
    if (s.style != kClassicComment && !IsLetter(static_cast<unsigned char>(c))) {
      s.style = kClassicPlain;
      s.at_word_start = true;
    }
    // 6. Comment closing, tested in every state.
    if (c == '}' || (c == ')' && i > 0 && line[i - 1] == '*')) {
      s.style = kClassicCarry;
      s.at_word_start = true;
    }
    AddRun(out, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
           kClassicKinds[s.style & 3]);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Today's syntax.

// Delphi's reserved words and Free Pascal's (its Turbo Pascal and Object Pascal
// lists), with ON and OUT, which Delphi reserves in their places. SELF, TRUE and
// FALSE are names here, as Result is.
constexpr std::array<std::string_view, 72> kTodayWords = [] {
  std::array<std::string_view, 72> w = {
      "ABSOLUTE",
      "AND",
      "ARRAY",
      "AS",
      "ASM",
      "BEGIN",
      "BITPACKED",
      "CASE",
      "CLASS",
      "CONST",
      "CONSTREF",
      "CONSTRUCTOR",
      "DESTRUCTOR",
      "DISPINTERFACE",
      "DIV",
      "DO",
      "DOWNTO",
      "ELSE",
      "END",
      "EXCEPT",
      "EXPORTS",
      "FILE",
      "FINALIZATION",
      "FINALLY",
      "FOR",
      "FUNCTION",
      "GENERIC",
      "GOTO",
      "IF",
      "IMPLEMENTATION",
      "IN",
      "INHERITED",
      "INITIALIZATION",
      "INLINE",
      "INTERFACE",
      "IS",
      "LABEL",
      "LIBRARY",
      "MOD",
      "NIL",
      "NOT",
      "OBJECT",
      "OF",
      "ON",
      "OPERATOR",
      "OR",
      "OUT",
      "PACKED",
      "PROCEDURE",
      "PROGRAM",
      "PROPERTY",
      "RAISE",
      "RECORD",
      "REPEAT",
      "RESOURCESTRING",
      "SET",
      "SHL",
      "SHR",
      "SPECIALIZE",
      "STRING",
      "THEN",
      "THREADVAR",
      "TO",
      "TRY",
      "TYPE",
      "UNIT",
      "UNTIL",
      "USES",
      "VAR",
      "WHILE",
      "WITH",
      "XOR",
  };
  std::sort(w.begin(), w.end());
  return w;
}();

// Compared a byte at a time: the words are short, a library call costs more.
constexpr bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return false;
  return true;
}

// Where the words of each first letter start in kTodayWords; the words of 'Z'
// end at the last entry.
constexpr std::array<std::uint8_t, 27> kTodayLetterStart = [] {
  std::array<std::uint8_t, 27> start{};
  std::size_t k = 0;
  for (std::size_t letter = 0; letter < 26; ++letter) {
    while (k < kTodayWords.size() && static_cast<std::size_t>(kTodayWords[k][0] - 'A') < letter)
      ++k;
    start[letter] = static_cast<std::uint8_t>(k);
  }
  start[26] = static_cast<std::uint8_t>(kTodayWords.size());
  return start;
}();

// The index of an upper-cased word in kTodayWords; -1 when it is none of them.
int TodayWordId(std::string_view upper) {
  if (upper.size() < 2 || upper[0] < 'A' || upper[0] > 'Z') return -1;
  const auto letter = static_cast<std::size_t>(upper[0] - 'A');
  for (std::size_t k = kTodayLetterStart[letter]; k < kTodayLetterStart[letter + 1]; ++k)
    if (SameWord(kTodayWords[k], upper)) return static_cast<int>(k);
  return -1;
}

bool IsTodayWord(std::string_view upper) { return TodayWordId(upper) >= 0; }

// The index of one of today's words, found when compiling.
constexpr int TodayId(std::string_view word) {
  for (std::size_t k = 0; k < kTodayWords.size(); ++k)
    if (kTodayWords[k] == word) return static_cast<int>(k);
  throw "not one of today's words";
}

constexpr int kEndId = TodayId("END");
constexpr int kImplementationId = TodayId("IMPLEMENTATION");
constexpr int kInterfaceId = TodayId("INTERFACE");
constexpr int kToId = TodayId("TO");
constexpr int kOfId = TodayId("OF");
constexpr int kClassId = TodayId("CLASS");
constexpr int kOperatorId = TodayId("OPERATOR");

bool IsRoutineId(int id) {
  static constexpr int kRoutines[] = {TodayId("PROCEDURE"), TodayId("FUNCTION"),
                                      TodayId("CONSTRUCTOR"), TodayId("DESTRUCTOR"), kOperatorId};
  return std::find(std::begin(kRoutines), std::end(kRoutines), id) != std::end(kRoutines);
}

// The visibility directives of a class, record or object: reserved only where a
// section of members starts.
bool IsVisibility(std::string_view upper) {
  if (upper.empty() || (upper[0] != 'P' && upper[0] != 'A')) return false;
  return upper == "PRIVATE" || upper == "PROTECTED" || upper == "PUBLIC" || upper == "PUBLISHED" ||
         upper == "AUTOMATED";
}

// The operators an OPERATOR heading may name by a word.
bool IsOperatorWord(std::string_view upper) {
  return upper == "AND" || upper == "OR" || upper == "XOR" || upper == "NOT" || upper == "DIV" ||
         upper == "MOD" || upper == "IN" || upper == "SHL" || upper == "SHR" || upper == "IS" ||
         upper == "AS";
}

constexpr bool IsNameStart(unsigned char c) { return IsLetter(c) || c == '_' || c >= 0x80; }
constexpr bool IsNameChar(unsigned char c) { return IsWordChar(c) || c == '_' || c >= 0x80; }
constexpr bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The end of a comment that starts at from (after its opener): one past its
// closer, or npos when it runs past the line. With nested comments an opener of
// its kind inside it opens one more level (depth), which its own closer ends.
std::size_t CommentEnd(std::string_view line, std::size_t from, OpenComment kind, bool nested,
                       std::uint8_t& depth) {
  const std::size_t n = line.size();
  if (kind == OpenComment::kBrace) {
    for (std::size_t i = from; i < n; ++i) {
      if (line[i] == '}') {
        if (depth == 0) return i + 1;
        --depth;
      } else if (line[i] == '{' && nested && depth < 255) {
        ++depth;
      }
    }
    return std::string_view::npos;
  }
  for (std::size_t i = from; i + 1 < n; ++i) {
    if (line[i] == '*' && line[i + 1] == ')') {
      if (depth == 0) return i + 2;
      --depth;
      ++i;
    } else if (line[i] == '(' && line[i + 1] == '*' && nested && depth < 255) {
      ++depth;
      ++i;
    }
  }
  return std::string_view::npos;
}

// What a directive says about the state: {$MODE OBJFPC} turns nested comments
// on, {$MODE DELPHI} off, {$MODESWITCH NESTEDCOMMENTS-} off; after a final END.
// inside a branch of {$IFDEF}, {$ELSE} or {$ENDIF} leads back to code. text: the
// directive's inside, after the $.
void ReadDirective(std::string_view text, LineState& s) {
  std::string words;
  for (char c : text) words += (c == '\t') ? ' ' : Upper(c);
  std::string_view w = words;
  auto skip_blanks = [&] {
    while (!w.empty() && w.front() == ' ') w.remove_prefix(1);
  };
  auto take = [&](std::string_view word) {
    if (w.substr(0, word.size()) != word) return false;
    w.remove_prefix(word.size());
    skip_blanks();
    return true;
  };
  if (take("MODESWITCH ")) {
    if (!take("NESTEDCOMMENTS")) return;
    s.nested_comments = !(take("-") || take("OFF"));
  } else if (take("MODE ")) {
    s.nested_comments = take("OBJFPC") || take("FPC") || take("MACPAS");
  } else if (take("ELSE") || take("ENDIF") || take("IFEND")) {
    s.ended = false;
  }
}

// The end of the name or word that starts at i.
std::size_t NameEnd(std::string_view line, std::size_t i) {
  while (i < line.size() && IsNameChar(static_cast<unsigned char>(line[i]))) ++i;
  return i;
}

// The start of the next token at or after i, past blanks and comments closed on
// the line; npos when the line ends first (or in a comment left open).
std::size_t NextToken(std::string_view line, std::size_t i, bool nested) {
  const std::size_t n = line.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c <= ' ') {
      ++i;
    } else if (c == '{') {
      std::uint8_t depth = 0;
      i = CommentEnd(line, i + 1, OpenComment::kBrace, nested, depth);
    } else if (c == '(' && i + 1 < n && line[i + 1] == '*') {
      std::uint8_t depth = 0;
      i = CommentEnd(line, i + 2, OpenComment::kParen, nested, depth);
    } else if (c == '/' && i + 1 < n && line[i + 1] == '/') {
      return std::string_view::npos;
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether the token at i (npos: none on the line) is a plain name: an identifier
// that is no reserved word.
bool IsPlainNameAt(std::string_view line, std::size_t i) {
  if (i == std::string_view::npos) return false;
  std::size_t start = i;
  if (line[i] == '&') ++start;
  if (start >= line.size() || !IsNameStart(static_cast<unsigned char>(line[start]))) return false;
  if (start > i) return true;  // &begin: a name spelt like a reserved word
  std::array<char, kLongestWord> buf{};
  const std::string_view w = line.substr(start, NameEnd(line, start) - start);
  return w.size() > kLongestWord || !IsTodayWord(UpperWord(w, buf));
}

// The end of the operator an OPERATOR heading names at next, by its symbol or
// its word; npos when none stands there.
std::size_t OperatorEnd(std::string_view line, std::size_t next) {
  const char c = line[next];
  if (c == '+' || c == '-' || c == '*' || c == '/' || c == '=' || c == '<' || c == '>') {
    const std::size_t end = next + 1;
    const bool pair =
        end < line.size() && (line[end] == '=' || line[end] == '>' || line[end] == '*');
    return pair ? end + 1 : end;
  }
  if (c == ':' && next + 1 < line.size() && line[next + 1] == '=') return next + 2;
  if (!IsNameStart(static_cast<unsigned char>(c))) return std::string_view::npos;
  std::array<char, kLongestWord> buf{};
  const std::size_t end = NameEnd(line, next);
  return IsOperatorWord(UpperWord(line.substr(next, end - next), buf)) ? end
                                                                       : std::string_view::npos;
}

// What may follow a routine word for it to start a heading: the routine's name,
// or the end of the line (the name on the next one). An OPERATOR heading names
// an operator, by its symbol or its word, and its parameters follow at once:
// Operator := 1 is a statement.
bool StartsHeading(std::string_view line, std::size_t after, bool is_operator, bool nested) {
  const std::size_t next = NextToken(line, after, nested);
  if (next == std::string_view::npos) return true;
  if (IsPlainNameAt(line, next)) return true;
  if (!is_operator) return false;
  const std::size_t end = OperatorEnd(line, next);
  if (end == std::string_view::npos) return false;
  const std::size_t params = NextToken(line, end, nested);
  return params == std::string_view::npos || line[params] == '(';
}

// The lexer of one line. Tokens are runs of their own; so are blanks.
class TodayLexer {
 public:
  // With state_only, the lexer gives the state after the line and nothing of
  // out: no runs, no headings.
  TodayLexer(std::string_view line, const LineState& before, StyledLine& out,
             bool state_only = false)
      : line_(line), s_(before), out_(out), state_only_(state_only) {}

  LineState Run() {
    std::size_t i = 0;
    if (s_.comment != OpenComment::kNone) i = ContinueComment();
    while (i < line_.size()) i = Token(i);
    return s_;
  }

 private:
  void Add(std::size_t begin, std::size_t end, RunKind kind) {
    if (state_only_) return;
    out_.runs.push_back(
        pascal::Run{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), kind});
  }

  // A comment left open on a line before.
  std::size_t ContinueComment() {
    const RunKind kind = s_.directive ? RunKind::kDirective : RunKind::kComment;
    const std::size_t end = CommentEnd(line_, 0, s_.comment, s_.nested_comments, s_.comment_depth);
    if (end == std::string_view::npos) {
      if (!line_.empty()) Add(0, line_.size(), kind);
      return line_.size();
    }
    Add(0, end, kind);
    s_.comment = OpenComment::kNone;
    s_.directive = false;
    return end;
  }

  // A comment whose opener of open_length bytes starts at i.
  std::size_t Comment(std::size_t i, OpenComment kind, std::size_t open_length) {
    const bool directive = i + open_length < line_.size() && line_[i + open_length] == '$';
    const RunKind run = directive ? RunKind::kDirective : RunKind::kComment;
    std::uint8_t depth = 0;
    const std::size_t end = CommentEnd(line_, i + open_length, kind, s_.nested_comments, depth);
    if (end == std::string_view::npos) {
      s_.comment = kind;
      s_.directive = directive;
      s_.comment_depth = depth;
      Add(i, line_.size(), run);
      return line_.size();
    }
    if (directive)
      ReadDirective(line_.substr(i + open_length + 1, end - (kind == OpenComment::kBrace ? 1 : 2) -
                                                          (i + open_length + 1)),
                    s_);
    Add(i, end, run);
    return end;
  }

  std::size_t Token(std::size_t i) {
    const std::size_t n = line_.size();
    const auto c = static_cast<unsigned char>(line_[i]);
    auto next_is = [&](std::size_t k, char ch) { return k < n && line_[k] == ch; };

    if (c <= ' ') {
      std::size_t end = i + 1;
      while (end < n && static_cast<unsigned char>(line_[end]) <= ' ') ++end;
      Add(i, end, RunKind::kPlain);
      return end;
    }
    if (c == '{') return Comment(i, OpenComment::kBrace, 1);
    if (c == '(' && next_is(i + 1, '*')) return Comment(i, OpenComment::kParen, 2);
    if (c == '/' && next_is(i + 1, '/')) {
      Add(i, n, RunKind::kComment);
      return n;
    }
    ++tokens_;
    if (c == '\'') return String(i);
    if (IsNameStart(c) ||
        (c == '&' && i + 1 < n && IsNameStart(static_cast<unsigned char>(line_[i + 1]))))
      return Word(i);
    if (IsDigit(c)) return Number(i);
    if (c == '$' && i + 1 < n && IsHexDigit(static_cast<unsigned char>(line_[i + 1]))) {
      std::size_t end = i + 1;
      while (end < n && IsHexDigit(static_cast<unsigned char>(line_[end]))) ++end;
      return Other(i, end, RunKind::kNumber);
    }
    if ((c == '%' && (next_is(i + 1, '0') || next_is(i + 1, '1'))) ||
        (c == '&' && i + 1 < n && line_[i + 1] >= '0' && line_[i + 1] <= '7')) {
      std::size_t end = i + 1;
      while (end < n && IsDigit(static_cast<unsigned char>(line_[end]))) ++end;
      return Other(i, end, RunKind::kNumber);
    }
    if (c == '#') {
      std::size_t end = i + 1;
      if (next_is(end, '$')) {
        ++end;
        while (end < n && IsHexDigit(static_cast<unsigned char>(line_[end]))) ++end;
      } else {
        while (end < n && IsDigit(static_cast<unsigned char>(line_[end]))) ++end;
      }
      if (end > i + 1) return Other(i, end, RunKind::kCharCode);
    }
    return Symbol(i);
  }

  // A token that is neither a word nor a symbol that matters to a heading.
  std::size_t Other(std::size_t i, std::size_t end, RunKind kind) {
    Add(i, end, kind);
    s_.last = LastToken::kOther;
    after_end_ = false;
    return end;
  }

  // Up to the closing apostrophe, two of them standing for one; a string never
  // runs past the line's end.
  std::size_t String(std::size_t i) {
    std::size_t k = i + 1;
    for (;;) {
      const std::size_t quote = line_.find('\'', k);
      if (quote == std::string_view::npos) return Other(i, line_.size(), RunKind::kString);
      if (quote + 1 < line_.size() && line_[quote + 1] == '\'') {
        k = quote + 2;
        continue;
      }
      return Other(i, quote + 1, RunKind::kString);
    }
  }

  std::size_t Number(std::size_t i) {
    const std::size_t n = line_.size();
    auto digits = [&](std::size_t k) {
      while (k < n && IsDigit(static_cast<unsigned char>(line_[k]))) ++k;
      return k;
    };
    std::size_t end = digits(i);
    // 1.5, but not the range 1..5.
    if (end + 1 < n && line_[end] == '.' && IsDigit(static_cast<unsigned char>(line_[end + 1])))
      end = digits(end + 1);
    if (end < n && (line_[end] == 'e' || line_[end] == 'E')) {
      std::size_t k = end + 1;
      if (k < n && (line_[k] == '+' || line_[k] == '-')) ++k;
      if (k < n && IsDigit(static_cast<unsigned char>(line_[k]))) end = digits(k);
    }
    return Other(i, end, RunKind::kNumber);
  }

  std::size_t Symbol(std::size_t i) {
    static constexpr std::string_view kPairs[] = {":=", "<=", ">=", "<>", "..", "**",
                                                  "+=", "-=", "*=", "/=", "><", "@@"};
    std::size_t end = i + 1;
    if (i + 1 < line_.size()) {
      for (std::string_view p : kPairs)
        if (line_[i] == p[0] && line_[i + 1] == p[1]) end = i + 2;
    }
    Add(i, end, RunKind::kSymbol);
    const char c = line_[i];
    const bool after_end = after_end_;
    after_end_ = false;
    if (end == i + 2) {
      s_.last = line_[i] == ':' ? LastToken::kType : LastToken::kOther;
    } else if (c == '=' || c == ':' || c == '(' || c == '[' || c == ',') {
      s_.last = LastToken::kType;
    } else if (c == '.' && after_end) {
      s_.ended = true;
      s_.last = LastToken::kOther;
    } else if (c == ';') {
      s_.last = LastToken::kNone;
    } else {
      s_.last = LastToken::kOther;
    }
    return end;
  }

  std::size_t Word(std::size_t i) {
    const bool escaped = line_[i] == '&';
    const std::size_t end = NameEnd(line_, escaped ? i + 1 : i);
    if (escaped) return Other(i, end, RunKind::kIdentifier);
    if (state_only_) return StateWord(i, end);
    std::array<char, kLongestWord> buf{};
    const std::string_view w = UpperWord(line_.substr(i, end - i), buf);
    const LastToken last = s_.last;
    const bool first_on_line = tokens_ == 1;
    s_.last = LastToken::kOther;

    const int id = TodayWordId(w);
    if (id < 0 && state_only_) {
      // A visibility word changes only its run's kind.
      after_strict_ = false;
      after_end_ = false;
      return end;
    }
    if (id < 0) {
      const bool directive =
          (IsVisibility(w) && (first_on_line || after_strict_)) || (w == "STRICT" && first_on_line);
      after_strict_ = false;
      after_end_ = false;
      if (directive && IsSectionStart(end, w == "STRICT")) {
        after_strict_ = w == "STRICT";
        Add(i, end, RunKind::kReserved);
      } else {
        Add(i, end, RunKind::kIdentifier);
      }
      return end;
    }
    after_strict_ = false;
    after_end_ = id == kEndId;
    Add(i, end, RunKind::kReserved);

    if (id == kImplementationId) s_.in_implementation = true;
    // A unit's interface part, not an interface type (= interface): in a unit
    // whose parts {$IFDEF} chooses, the implementation part may come again.
    if (id == kInterfaceId && last != LastToken::kType) s_.in_implementation = false;
    if (id == kToId || id == kOfId) s_.last = LastToken::kType;
    if (id == kClassId) {
      s_.last = last == LastToken::kType ? LastToken::kClassType : LastToken::kClass;
      class_at_ = i;
      return end;
    }
    if (!state_only_ && IsRoutineId(id) && s_.in_implementation && !s_.ended &&
        last != LastToken::kType &&
        StartsHeading(line_, end, id == kOperatorId, s_.nested_comments)) {
      const bool from_class = last == LastToken::kClass && class_at_ != std::string_view::npos;
      out_.headings.push_back(static_cast<std::uint32_t>(from_class ? class_at_ : i));
    }
    class_at_ = std::string_view::npos;
    return end;
  }

  // Word for the state alone: of all the words, only these change it.
  std::size_t StateWord(std::size_t i, std::size_t end) {
    const LastToken last = s_.last;
    s_.last = LastToken::kOther;
    const std::string_view w = line_.substr(i, end - i);
    auto is = [w](std::string_view upper) {
      if (w.size() != upper.size()) return false;
      for (std::size_t k = 0; k < w.size(); ++k)
        if (Upper(w[k]) != upper[k]) return false;
      return true;
    };
    after_end_ = false;
    switch (w.size()) {
      case 2:
        if (is("TO") || is("OF")) s_.last = LastToken::kType;
        break;
      case 3:
        after_end_ = is("END");
        break;
      case 5:
        if (is("CLASS"))
          s_.last = last == LastToken::kType ? LastToken::kClassType : LastToken::kClass;
        break;
      case 9:
        if (is("INTERFACE") && last != LastToken::kType) s_.in_implementation = false;
        break;
      case 14:
        if (is("IMPLEMENTATION")) s_.in_implementation = true;
        break;
      default:
        break;
    }
    return end;
  }

  // Whether a visibility word ending at end starts a section of members: nothing
  // or a member follows it, not an operator or a colon. After STRICT, only
  // PRIVATE or PROTECTED may follow.
  bool IsSectionStart(std::size_t end, bool strict) const {
    const std::size_t next = NextToken(line_, end, s_.nested_comments);
    if (next == std::string_view::npos) return !strict;
    if (!IsNameStart(static_cast<unsigned char>(line_[next]))) return false;
    if (!strict) return true;
    std::array<char, kLongestWord> buf{};
    const std::string_view w = UpperWord(line_.substr(next, NameEnd(line_, next) - next), buf);
    return w == "PRIVATE" || w == "PROTECTED";
  }

  std::string_view line_;
  LineState s_;
  StyledLine& out_;
  bool state_only_ = false;
  int tokens_ = 0;  // tokens met on the line so far, comments not counted
  bool after_strict_ = false;
  bool after_end_ = false;                         // the token before is END
  std::size_t class_at_ = std::string_view::npos;  // CLASS on this line, just before
};

}  // namespace

void BeginLine(Syntax syntax, LineState& state) {
  if (syntax != Syntax::kClassic) return;
  state.at_word_start = true;
  if (state.style != kClassicComment) state.style = kClassicCarry;
}

LineState StyleLine(Syntax syntax, std::string_view line, const LineState& before,
                    StyledLine& out) {
  out.Clear();
  if (syntax == Syntax::kClassic) return StyleClassic(line, before, out);
  return TodayLexer(line, before, out).Run();
}

LineState LineStateAfter(Syntax syntax, std::string_view line, const LineState& before) {
  if (syntax == Syntax::kClassic) {
    StyledLine out;
    return StyleClassic(line, before, out);
  }
  StyledLine unused;
  return TodayLexer(line, before, unused, true).Run();
}

bool IsReservedWord(std::string_view word) {
  std::array<char, kLongestWord> buf{};
  return word.size() <= kLongestWord && IsTodayWord(UpperWord(word, buf));
}

}  // namespace qpl::pascal
