#pragma once
// The styling step of the source renderer: one line of Pascal source and the
// state the lines before it left give the line's styled runs and the state for
// the next line, the way line-at-a-time highlighters work. Nothing here draws,
// measures or knows the window: the drawing step (renderer.cpp) turns the runs
// into canvas calls, and the declaration scan of the summary reads the same
// tokens.
//
// Two syntaxes:
//   kToday    Pascal as Delphi and Free Pascal read it: { }, (* *) and // comments,
//             {$ } directives, strings that end at their closing apostrophe or at
//             the line's end, the reserved words of both compilers, routine
//             headings of every kind in the implementation part.
//   kClassic  the program's first renderer, a character state machine that looks
//             at no more than three characters at a time. Its runs are the style
//             states it draws in, character by character.
//
// Offsets are byte offsets into the line, from 0. A run never splits a UTF-8
// sequence of today's syntax; the classic machine works on bytes.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qpl::pascal {

enum class Syntax : std::uint8_t { kToday, kClassic };

// What a run of a line is. Today's syntax gives every kind but kCarry; the
// classic machine gives kCarry, kComment, kPlain and kReserved only.
enum class RunKind : std::uint8_t {
  kPlain,       // blanks and control characters; classic: unstyled characters
  kSymbol,      // punctuation and operators: ; ( ) := .. ^ @ and the like
  kIdentifier,  // a name, Self and Result included; &begin is a name too
  kNumber,      // 12, 1.5e3, $FF, &17, %101
  kCharCode,    // #13, #$0D: a character given by its code, not a string
  kString,      // 'text', its apostrophes included
  kReserved,    // a reserved word, or a directive where it is one (private, strict)
  kComment,     // { }, (* *), // to the line's end
  kDirective,   // {$ } or (*$ *): a compiler directive, drawn as a comment
  kCarry,       // classic only: drawn in the style the font already has, plain after
};

struct Run {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;  // one past the last byte
  RunKind kind = RunKind::kPlain;
  bool operator==(const Run&) const = default;
};

// Which comment is open at the end of a line.
enum class OpenComment : std::uint8_t { kNone, kBrace, kParen };

// The token before the current one, as far as a routine heading cares about it.
enum class LastToken : std::uint8_t {
  kNone,       // nothing yet, or a token that allows a heading after it (; begin end)
  kType,       // = : := ( [ , to of: a routine word after it is a type or an anonymous method
  kClass,      // class, not after =: class procedure is a heading that starts at class
  kClassType,  // = class: a type's declaration opens
  kOther,
};

// What runs on from one line to the next. Value-initialised, it is the state at
// the start of a file.
struct LineState {
  bool in_implementation = false;  // the reserved word IMPLEMENTATION has been met
  // Today's syntax: the final END. has been met; what follows is no code, and
  // holds no heading.
  bool ended = false;

  // Today's syntax.
  OpenComment comment = OpenComment::kNone;
  bool directive = false;  // the open comment is a compiler directive
  // Free Pascal's modes fpc, objfpc and macpas nest comments of one kind
  // ({ { } }); Delphi's does not, and is the default. {$mode} and
  // {$modeswitch nestedcomments} set it.
  bool nested_comments = false;
  std::uint8_t comment_depth = 0;  // comments open inside the open one
  LastToken last = LastToken::kNone;

  // The classic machine: its style state (0 carry, 1 comment, 2 plain, 3 reserved),
  // its string flag, which every apostrophe flips, and whether it may scan a word.
  std::uint8_t style = 0;
  bool in_string = false;
  bool at_word_start = false;

  bool operator==(const LineState&) const = default;
};

// The classic machine's style states.
inline constexpr std::uint8_t kClassicCarry = 0;
inline constexpr std::uint8_t kClassicComment = 1;
inline constexpr std::uint8_t kClassicPlain = 2;
inline constexpr std::uint8_t kClassicReserved = 3;

struct StyledLine {
  // In order, together covering the whole line. Today's syntax gives each token
  // a run of its own, and each stretch of blanks; a comment is one run however
  // much it holds. The classic machine gives one run per stretch of characters in
  // one style state, except that every kCarry character is a run of its own.
  std::vector<Run> runs;
  // The offset of the first word of each routine heading that starts on the line
  // (PROCEDURE, CLASS of class function, ...), in order. A heading over several
  // lines is marked on its first line only.
  std::vector<std::uint32_t> headings;

  void Clear() {
    runs.clear();
    headings.clear();
  }
};

// The per-line reset a source listing makes before each line; report lines go
// without it. Classic: it may scan a word again, and the style state returns to
// carry unless a comment is open. Today's syntax needs none.
void BeginLine(Syntax syntax, LineState& state);

// Styles line from the state before it into out (cleared first) and returns the
// state after it.
LineState StyleLine(Syntax syntax, std::string_view line, const LineState& before, StyledLine& out);

// The state after line, as StyleLine returns it, without styling the line.
LineState LineStateAfter(Syntax syntax, std::string_view line, const LineState& before);

// Whether a run of this kind is drawn in italics (comments and directives) or in
// bold (reserved words).
constexpr bool IsItalic(RunKind k) { return k == RunKind::kComment || k == RunKind::kDirective; }
constexpr bool IsBold(RunKind k) { return k == RunKind::kReserved; }

// Whether word, in any letter case, is one of today's reserved words.
bool IsReservedWord(std::string_view word);

}  // namespace qpl::pascal
