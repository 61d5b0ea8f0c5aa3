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
#include <vector>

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

// The width of a text drawn from the left edge, its tabs moved to their stops.
int LineWidth(Canvas& c, std::string_view text, bool utf8, int tab_stop) {
  if (text.find('\t') == std::string_view::npos) return c.TextWidth(text);
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view glyph = GlyphAt(text, i, utf8);
    if (glyph == "\t")
      width = NextStop(width, tab_stop);
    else if (!glyph.empty())
      width += c.TextWidth(glyph);
  }
  return width;
}

// A line is wrapped before it passes the frame, a little inside it.
constexpr int kWrapLimit = PageFrame.right - 10 - BodyLeft;
// The mark in the margin of a continuation: a right guillemet in Windows-1252.
constexpr std::string_view kContinuationMark = "\xBB";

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

int TForm1::TabStop() {
  Canvas& c = canvas();
  const TFontStyles style = c.FontStyle();
  c.SetFontStyle(0);
  const int stop = 8 * c.AverageCharWidth();
  c.SetFontStyle(style);
  return stop;
}

bool TForm1::SurelyFits(std::string_view text, TextEncoding encoding) {
  if (widest_byte_ == 0 || widest_font_ != BodyFontName || widest_encoding_ != encoding) {
    Canvas& c = canvas();
    const Font saved = c.GetFont();
    const TextEncoding saved_encoding = c.Encoding();
    // A byte alone, as Windows-1252 draws it; a character of several bytes in
    // UTF-8 is taken as no wider than two of the widest.
    c.SetEncoding(TextEncoding::Windows1252);
    c.SetFontName(BodyFontName);
    c.SetFontSize(10);
    int widest = 0;
    for (TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold}, TFontStyles{fsItalic}}) {
      c.SetFontStyle(style);
      for (int b = 32; b < 256; ++b) {
        const char ch = static_cast<char>(b);
        widest = std::max(widest, c.TextWidth(std::string_view(&ch, 1)));
      }
    }
    c.SetFontStyle(0);
    widest_byte_ = std::max({1, widest, 2 * c.AverageCharWidth()});
    c.SetFontName(saved.name);
    c.SetFontSize(saved.size);
    c.SetFontStyle(saved.style);
    c.SetEncoding(saved_encoding);
    widest_font_ = BodyFontName;
    widest_encoding_ = encoding;
  }
  // A tab: at most a stop of eight averages, the width of four widest bytes.
  const auto tabs = static_cast<long long>(std::count(text.begin(), text.end(), '\t'));
  const long long bound =
      (static_cast<long long>(text.size()) - tabs) * widest_byte_ + tabs * 4LL * widest_byte_;
  return bound <= kWrapLimit;
}

WrapPlan TForm1::PlanWrap(std::string_view text, TextEncoding encoding, bool styled) {
  if (SurelyFits(text, encoding)) return {};
  Canvas& c = canvas();
  const Font saved = c.GetFont();
  const TextEncoding saved_encoding = c.Encoding();
  c.SetEncoding(encoding);
  c.SetFontName(BodyFontName);
  c.SetFontSize(10);
  const bool utf8 = encoding == TextEncoding::Utf8;
  c.SetFontStyle(0);
  const int average = c.AverageCharWidth();
  const int tab_stop = 8 * average;
  WrapPlan plan;
  // Most lines are far from the edge even in bold: only the others are measured
  // glyph by glyph, each at its widest of the three styles the renderer draws in.
  if (styled) c.SetFontStyle(fsBold);
  if (LineWidth(c, text, utf8, tab_stop) > (styled ? kWrapLimit * 3 / 4 : kWrapLimit)) {
    std::vector<WrapGlyph> glyphs;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string_view glyph = GlyphAt(text, i, utf8);
      if (glyph.empty()) continue;
      glyphs.push_back({static_cast<int>(i) + 1, 0, glyph == "\t", glyph == " "});
    }
    for (TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold}, TFontStyles{fsItalic}}) {
      if (!styled && style != 0) break;
      c.SetFontStyle(style);
      for (WrapGlyph& g : glyphs) {
        if (g.tab) continue;
        const std::size_t at = static_cast<std::size_t>(g.position) - 1;
        g.width = std::max(g.width, c.TextWidth(GlyphAt(text, at, utf8)));
      }
    }
    plan = BreakLine(glyphs, kWrapLimit, tab_stop, 4 * average);
  }
  c.SetFontName(saved.name);
  c.SetFontSize(saved.size);
  c.SetFontStyle(saved.style);
  c.SetEncoding(saved_encoding);
  return plan;
}

void TForm1::ContinueLine() {
  Canvas& c = canvas();
  const TFontStyles style = c.FontStyle();
  AdvanceLine();
  BreakPageIfFull();
  c.SetFontStyle(0);
  const TextEncoding encoding = c.Encoding();
  c.SetEncoding(TextEncoding::Windows1252);
  c.TextOut(NumberRight - c.TextWidth(kContinuationMark), State.PenY, kContinuationMark);
  c.SetEncoding(encoding);
  // The line goes on in the style it had, as if it had not been broken.
  c.SetFontStyle(style);
}

void TForm1::DrawTextLine(std::string_view text) {
  Canvas& c = canvas();
  const WrapPlan plan = PlanWrap(text, c.Encoding(), false);
  if (plan.starts.empty() && text.find('\t') == std::string_view::npos) {
    c.TextOut(BodyLeft, State.PenY, text);
    return;
  }
  const bool utf8 = c.Encoding() == TextEncoding::Utf8;
  const int tab_stop = TabStop();
  std::size_t next = 0;
  int pen = 0;
  std::size_t run = 0;  // the start of the run of text not drawn yet
  auto draw = [&](std::size_t end) {
    if (end > run) c.TextOut(BodyLeft + pen, State.PenY, text.substr(run, end - run));
    pen += c.TextWidth(text.substr(run, end - run));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next < plan.starts.size() && static_cast<int>(i) + 1 == plan.starts[next]) {
      draw(i);
      ++next;
      ContinueLine();
      pen = plan.indent;
      run = i;
    }
    if (text[i] == '\t') {
      draw(i);
      pen = NextStop(pen, tab_stop);
      run = i + 1;
    } else if (utf8) {
      i += GlyphAt(text, i, utf8).size() - 1;
    }
  }
  draw(text.size());
}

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

  wrap_ = Boxed() ? PlanWrap(text, c_out.Encoding()) : WrapPlan{};
  wrap_next_ = 0;
  int tab_stop = 0;  // found at the first tab

  for (State.CharIndex = 1; State.CharIndex <= n; ++State.CharIndex) {
    const int i = State.CharIndex;
    const char c = text[static_cast<std::size_t>(i) - 1];
    if (wrap_next_ < wrap_.starts.size() && i == wrap_.starts[wrap_next_]) {
      ++wrap_next_;
      ContinueLine();
      State.PenAdvance = wrap_.indent;
    }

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
    if (c == '\t' && Boxed()) {
      if (tab_stop == 0) tab_stop = TabStop();
      State.PenAdvance = NextStop(State.PenAdvance, tab_stop);
    } else if (!glyph.empty())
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
      const int tab_stop = text.find('\t') != std::string_view::npos ? TabStop() : 0;
      int right = BodyLeft - 5 + LineWidth(c, text, c.Encoding() == TextEncoding::Utf8, tab_stop);
      int bottom = State.PenY + LinePitch;
      if (!wrap_.starts.empty()) {
        // A heading of several printed lines: the box takes the whole width, and
        // the printed lines still to come as far as the page goes.
        const int more = std::min(static_cast<int>(wrap_.starts.size() - wrap_next_),
                                  std::max(0, State.LinesPerPage - State.LineOnPage));
        bottom += more * LinePitch;
        right = BodyLeft + kWrapLimit + 5;
      }
      c.Rectangle(BodyLeft - 5, State.PenY - 5, right, bottom);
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
