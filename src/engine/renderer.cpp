// The source line renderer: a small state machine that styles Pascal source one
// character at a time. Its state lives in the listing state and runs on from
// character to character, line to line and listing to listing; every decision
// looks at the character itself, the one before it and the one after it.
//
// This is the hot path of every listing: nothing here allocates per character.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/form1.h"
#include "platform/utf8.h"

namespace qpl {
namespace {

// The words printed bold, and no others (PROTECTED and FINALIZATION print plain).
constexpr std::array<std::string_view, 64> ReservedWords = {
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

constexpr std::size_t kLongestReservedWord = 14;  // IMPLEMENTATION, INITIALIZATION

// The reserved words bucketed by length and first letter, each bucket a bit set of
// indexes into ReservedWords: a lookup compares against one or two candidates.
class ReservedWordIndex {
 public:
  constexpr ReservedWordIndex() {
    for (std::size_t i = 0; i < ReservedWords.size(); ++i) {
      std::string_view w = ReservedWords[i];
      buckets_[Bucket(w.size(), w[0])] |= std::uint64_t{1} << i;
    }
  }

  // upper: a word already upper-cased.
  bool Contains(std::string_view upper) const {
    if (upper.size() < 2 || upper.size() > kLongestReservedWord) return false;
    if (upper[0] < 'A' || upper[0] > 'Z') return false;
    for (std::uint64_t set = buckets_[Bucket(upper.size(), upper[0])]; set != 0; set &= set - 1) {
      if (ReservedWords[static_cast<std::size_t>(std::countr_zero(set))] == upper) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t Bucket(std::size_t length, char first) {
    return length * 26 + static_cast<std::size_t>(first - 'A');
  }
  std::array<std::uint64_t, (kLongestReservedWord + 1) * 26> buckets_{};
};

constexpr ReservedWordIndex kReservedWordIndex;

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsWordChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

// What is drawn for the byte at i (0-based). In a UTF-8 text the lead byte of a
// sequence draws the whole character and its continuation bytes draw nothing; a
// stray byte is drawn alone. Otherwise every byte is a character of its own.
std::string_view GlyphAt(std::string_view line, std::size_t i, bool utf8) {
  const auto b = static_cast<unsigned char>(line[i]);
  if (!utf8 || b < 0x80) return line.substr(i, 1);
  if (utf8::IsContinuation(b)) {
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
      const auto p = static_cast<unsigned char>(line[i - back]);
      if (utf8::IsContinuation(p)) continue;
      if (utf8::CharLengthAt(line, i - back) > back) return {};
      break;
    }
    return line.substr(i, 1);
  }
  return line.substr(i, utf8::CharLengthAt(line, i));
}

// In boxed mode a tab moves the pen to the next stop of eight average character
// widths from the text's left edge, as the text channel does.
int NextTabStop(Canvas& c, int advance) {
  const int stop = std::max(1, 8 * c.AverageCharWidth());
  return (advance / stop + 1) * stop;
}

// The width of a text drawn from the left edge, its tabs moved to their stops.
int LineWidth(Canvas& c, std::string_view text, bool utf8) {
  if (text.find('\t') == std::string_view::npos) return c.TextWidth(text);
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view glyph = GlyphAt(text, i, utf8);
    if (glyph == "\t")
      width = NextTabStop(c, width);
    else if (!glyph.empty())
      width += c.TextWidth(glyph);
  }
  return width;
}

// The character at the 1-based position pos, or none outside 1..n: every test on
// a position outside the line fails.
struct LineView {
  std::string_view text;
  bool Is(int pos, char c) const {
    return pos >= 1 && static_cast<std::size_t>(pos) <= text.size() &&
           text[static_cast<std::size_t>(pos) - 1] == c;
  }
};

}  // namespace

void TForm1::BeginSourceLine() {
  State.AtWordStart = true;
  State.ProcedureLine = false;
  if (State.StyleState != kStyleComment) State.StyleState = kStyleCarry;
}

void TForm1::RenderLine() {
  State.PenAdvance = 0;
  State.IsKeyword = false;
  const std::string_view text = LineBuffer[State.LineIndex];
  const LineView line{text};
  const int n = static_cast<int>(text.size());
  Canvas& c_out = canvas();
  const bool utf8 = c_out.Encoding() == TextEncoding::Utf8;

  for (State.CharIndex = 1; State.CharIndex <= n; ++State.CharIndex) {
    const int i = State.CharIndex;
    const char c = text[static_cast<std::size_t>(i) - 1];

    // 1. Comment opening, unless a character literal holds the opener.
    if ((c == '{' || (c == '(' && line.Is(i + 1, '*'))) && !line.Is(i - 1, '\'')) {
      State.StyleState = kStyleComment;
      State.AtWordStart = false;
    }
    // 2. Apostrophe: flips the string flag in every state, inside a comment too.
    if (c == '\'') {
      State.InString = !State.InString;
      State.StyleState = kStylePlain;
    }
    // 3. Word scan, whatever the style state.
    if (State.AtWordStart && !State.InString && IsWordChar(c)) {
      std::size_t end = static_cast<std::size_t>(i);
      while (end < text.size() && IsWordChar(text[end])) ++end;
      State.CurrentWord.assign(text, static_cast<std::size_t>(i) - 1,
                               end - (static_cast<std::size_t>(i) - 1));
      ClassifyWord();
      State.AtWordStart = false;
    }
    // 4. Reserved word.
    if (State.IsKeyword && !State.InString && State.StyleState != kStyleComment)
      State.StyleState = kStyleReserved;
    // 5. Non-letter: digits and the underscore too, so they end a word.
    if (State.StyleState != kStyleComment && !IsLetter(c)) {
      State.StyleState = kStylePlain;
      State.AtWordStart = true;
    }
    // 6. Comment closing, tested in every state.
    if (c == '}' || (c == ')' && line.Is(i - 1, '*'))) {
      State.StyleState = kStyleCarry;
      State.AtWordStart = true;
    }
    // 7. and 8.
    const std::string_view glyph = GlyphAt(text, static_cast<std::size_t>(i) - 1, utf8);
    EmitChar(c_out, text, glyph);
    if (c == '\t' && Boxed())
      State.PenAdvance = NextTabStop(c_out, State.PenAdvance);
    else if (!glyph.empty())
      State.PenAdvance += c_out.TextWidth(glyph);
  }

  if (!Boxed()) PrinterText.WriteLn();
}

void TForm1::EmitChar(Canvas& c, std::string_view text, std::string_view glyph) {
  switch (State.StyleState) {
    case kStyleComment:
      c.SetFontStyle(fsItalic);
      break;
    case kStylePlain:
      c.SetFontStyle(0);
      break;
    case kStyleReserved:
      c.SetFontStyle(fsBold);
      break;
    default:
      break;  // kStyleCarry draws in the style the font already has
  }

  if (Boxed()) {
    if (State.ProcedureLine) {
      // The box's fill covers what the line drew inside it before.
      c.Rectangle(BodyLeft - 5, State.PenY - 5,
                  BodyLeft - 5 + LineWidth(c, text, c.Encoding() == TextEncoding::Utf8),
                  State.PenY + LinePitch);
      State.ProcedureLine = false;
    }
    if (!glyph.empty()) c.TextOut(BodyLeft + State.PenAdvance, State.PenY, glyph);
  } else {
    // ProcedureLine stays set to the line's end: the rest of the line is underlined.
    if (State.ProcedureLine) c.SetFontStyle(c.FontStyle() | fsUnderline);
    if (!glyph.empty()) {
      // Flushed at once, so that the channel draws it in the style set for it.
      PrinterText.Write(glyph);
      PrinterText.Flush();
    }
  }

  if (State.StyleState == kStyleCarry) c.SetFontStyle(0);
}

void TForm1::ClassifyWord() {
  const std::string& word = State.CurrentWord;
  // Upper-cased into a local buffer: a word longer than every reserved word is
  // none of them.
  char upper[kLongestReservedWord];
  std::string_view w;
  if (word.size() <= kLongestReservedWord) {
    for (std::size_t k = 0; k < word.size(); ++k) {
      const char ch = word[k];
      upper[k] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    w = std::string_view(upper, word.size());
  }

  State.IsKeyword = kReservedWordIndex.Contains(w);
  if (w == "IMPLEMENTATION") State.InImplementation = true;
  if (w == "PROCEDURE" && State.InImplementation) {
    State.ProcedureLine = true;
    const std::string_view line = LineBuffer[State.LineIndex];
    // The heading is kept as the line itself and its number; the report writes
    // them as "<number> - <line>".
    ProcedureList.AddLineOf(LineBuffer, State.LineIndex,
                            static_cast<std::uint32_t>(State.LineIndex + 1));
    if (procedure_bookmarks_) {
      // The heading as the bookmark's title: the line without its indent.
      const std::size_t first = line.find_first_not_of(" \t");
      const std::size_t last = line.find_last_not_of(" \t");
      printer().AddHeading(first == std::string_view::npos ? std::string_view()
                                                           : line.substr(first, last - first + 1),
                           LineTop(), LineAnchor(State.LineIndex + 1));
    }
  }
}

}  // namespace qpl
