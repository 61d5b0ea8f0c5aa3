// The source line renderer's drawing step. The styling step (pascal_style.h)
// turns the line and the state the lines before it left into styled runs and
// routine headings; this draws them on the canvas in boxed mode or writes them to
// the text channel, records each heading in the procedure list and bookmarks it.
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

#include "engine/listing_engine.h"
#include "engine/pascal_style.h"
#include "host/utf8.h"

namespace qpl {
namespace {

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

// The font style a run of today's syntax is drawn in.
TFontStyles StyleOf(pascal::RunKind kind) {
  if (pascal::IsItalic(kind)) return fsItalic;
  if (pascal::IsBold(kind)) return fsBold;
  return 0;
}

TFontStyles ClassicStyleOf(pascal::RunKind kind, TFontStyles current) {
  switch (kind) {
    case pascal::RunKind::kComment:
      return fsItalic;
    case pascal::RunKind::kReserved:
      return fsBold;
    case pascal::RunKind::kCarry:
      return current;
    default:
      return 0;
  }
}

}  // namespace

int ListingEngine::TabStop() {
  Canvas& c = canvas();
  const TFontStyles style = c.FontStyle();
  c.SetFontStyle(0);
  const int stop = 8 * c.AverageCharWidth();
  c.SetFontStyle(style);
  return stop;
}

bool ListingEngine::SurelyFits(std::string_view text, TextEncoding encoding) {
  if (widest_byte_ == 0 || widest_font_ != body_font()) {
    Canvas& c = canvas();
    const Font saved = c.GetFont();
    const TextEncoding saved_encoding = c.Encoding();
    // Each byte alone, as Windows-1252 draws it: in UTF-8 the ASCII ones are the
    // same characters.
    c.SetEncoding(TextEncoding::Windows1252);
    c.SetFontName(body_font());
    c.SetFontSize(10);
    widest_of_.fill(0);
    const TFontStyles styles[] = {0, fsBold, fsItalic};
    widths_add_ = true;
    for (std::size_t k = 0; k < 3; ++k) {
      c.SetFontStyle(styles[k]);
      for (std::size_t b = 0; b < 256; ++b) {
        const char ch = static_cast<char>(b);
        byte_width_[k][b] = c.TextWidth(std::string_view(&ch, 1));
        widest_of_[b] = std::max(widest_of_[b], byte_width_[k][b]);
      }
      // Pairs a face might kern: a canvas that measures them apart from their
      // characters' widths gets every run measured.
      constexpr std::string_view kSample = "AV To Wa fi ff";
      int sum = 0;
      for (const char ch : kSample) sum += byte_width_[k][static_cast<unsigned char>(ch)];
      widths_add_ = widths_add_ && c.TextWidth(kSample) == sum;
      // The other bytes make a run's sum negative, whatever its length.
      for (std::size_t b = 0; b < 256; ++b)
        run_width_[k][b] = b >= 0x20 && b < 0x7F ? byte_width_[k][b] : kNotInTables;
    }
    c.SetFontStyle(0);
    widest_tab_stop_ = 8 * c.AverageCharWidth();
    // A character of several UTF-8 bytes is taken as no wider than that many of
    // the widest byte, at least two averages a byte (a CJK character is an em).
    widest_byte_ =
        std::max(*std::max_element(widest_of_.begin(), widest_of_.end()), 2 * c.AverageCharWidth());
    widest_utf8_of_ = widest_of_;
    std::fill(widest_utf8_of_.begin() + 0x80, widest_utf8_of_.end(), widest_byte_);
    widest_single_ = *std::max_element(widest_of_.begin(), widest_of_.end());
    body_average_ = c.AverageCharWidth();
    // A monospaced face: the bytes below 0x80 (or all of them) are equally wide
    // at their widest.
    auto same_width = [&](std::size_t end) {
      const bool same = std::all_of(widest_of_.begin(), widest_of_.begin() + end,
                                    [&](int w) { return w == widest_of_[0]; });
      return same ? widest_of_[0] : 0;
    };
    same_ascii_width_ = same_width(0x80);
    same_byte_width_ = same_width(0x100);
    c.SetFontName(saved.name);
    c.SetFontSize(saved.size);
    c.SetFontStyle(saved.style);
    c.SetEncoding(saved_encoding);
    widest_font_ = body_font();
  }
  // No byte is wider than the widest: a short line without tabs needs no look at
  // its bytes.
  const bool tabs = text.find('\t') != std::string_view::npos;
  const bool utf8 = encoding == TextEncoding::Utf8;
  const auto size = static_cast<long long>(text.size());
  if (!tabs && size * (utf8 ? widest_byte_ : widest_single_) <= kWrapLimit) return true;
  if (!tabs) {
    // In a monospaced face the width follows from the count of bytes, and in
    // UTF-8 from how many of them belong to sequences.
    if (!utf8 && same_byte_width_ != 0) return size * same_byte_width_ <= kWrapLimit;
    if (utf8 && same_ascii_width_ != 0) {
      const auto high = static_cast<long long>(std::count_if(text.begin(), text.end(), [](char ch) {
        return static_cast<unsigned char>(ch) >= 0x80;
      }));
      return (size - high) * same_ascii_width_ + high * widest_byte_ <= kWrapLimit;
    }
    // The pen only moves on: the line fits when its end does.
    const std::array<int, 256>& widest = utf8 ? widest_utf8_of_ : widest_of_;
    long long width = 0;
    for (const char ch : text) width += widest[static_cast<unsigned char>(ch)];
    return width <= kWrapLimit;
  }
  int pen = 0;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\t')
      pen = NextStop(pen, widest_tab_stop_);
    else
      pen += utf8 && b >= 0x80 ? widest_byte_ : widest_of_[b];
    if (pen > kWrapLimit) return false;
  }
  return true;
}

WrapPlan ListingEngine::PlanWrap(std::string_view text, TextEncoding encoding, bool styled) {
  if (SurelyFits(text, encoding)) return {};
  const bool utf8 = encoding == TextEncoding::Utf8;
  // A line of one-byte characters has all its widths in the tables.
  if (!utf8 || std::none_of(text.begin(), text.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
    return BreakBytes(text, styled ? widest_of_ : byte_width_[0], kWrapLimit, widest_tab_stop_,
                      4 * body_average_);
  }
  Canvas& c = canvas();
  const Font saved = c.GetFont();
  const TextEncoding saved_encoding = c.Encoding();
  c.SetEncoding(encoding);
  c.SetFontName(body_font());
  c.SetFontSize(10);
  c.SetFontStyle(0);
  const int average = c.AverageCharWidth();
  const int tab_stop = 8 * average;
  WrapPlan plan;
  // Only a line near the edge gets here: it is measured glyph by glyph, each at
  // its widest of the three styles the renderer draws in.
  {
    std::vector<WrapGlyph>& glyphs = wrap_glyphs_;
    glyphs.clear();
    const std::size_t styles = styled ? 3 : 1;
    bool others = false;  // glyphs of several bytes, measured on the canvas
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string_view glyph = GlyphAt(text, i, utf8);
      if (glyph.empty()) continue;
      WrapGlyph g{static_cast<int>(i) + 1, 0, glyph == "\t", glyph == " "};
      const auto b = static_cast<unsigned char>(glyph[0]);
      // A byte that is a character alone (any byte of Windows-1252, ASCII in
      // UTF-8) has its widths in the table.
      if (glyph.size() == 1 && (!utf8 || b < 0x80)) {
        for (std::size_t k = 0; k < styles; ++k) g.width = std::max(g.width, byte_width_[k][b]);
      } else {
        others = true;
      }
      glyphs.push_back(g);
    }
    for (TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold}, TFontStyles{fsItalic}}) {
      if (!others || (!styled && style != 0)) break;
      c.SetFontStyle(style);
      for (WrapGlyph& g : glyphs) {
        const std::size_t at = static_cast<std::size_t>(g.position) - 1;
        const std::string_view glyph = GlyphAt(text, at, utf8);
        if (g.tab || (glyph.size() == 1 && static_cast<unsigned char>(glyph[0]) < 0x80))
          continue;  // in the table
        g.width = std::max(g.width, c.TextWidth(glyph));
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

void ListingEngine::ContinueLine() {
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

void ListingEngine::DrawTextLine(std::string_view text) {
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

void ListingEngine::BeginSourceLine() {
  pascal::BeginLine(syntax(), State.Style);
  State.ProcedureLine = false;
}

void ListingEngine::StyleSourceLine() {
  State.Style = pascal::StyleLine(syntax(), LineBuffer[State.LineIndex], State.Style, styled_);
  styled_index_ = State.LineIndex;
}

void ListingEngine::RenderLine() {
  State.PenAdvance = 0;
  // The declaration scan may have styled the line already.
  if (styled_index_ != State.LineIndex) StyleSourceLine();
  styled_index_ = -1;
  for (std::size_t k = 0; k < styled_.headings.size(); ++k) RecordHeading();
  wrap_ = Boxed() ? PlanWrap(LineBuffer[State.LineIndex], canvas().Encoding()) : WrapPlan{};
  wrap_next_ = 0;
  if (syntax() == pascal::Syntax::kClassic)
    DrawClassicLine(styled_);
  else
    DrawStyledLine(styled_);
  if (!Boxed()) PrinterText.WriteLn();
}

// Each heading is kept as its line and the line's number; the report writes them
// as "<number> - <line>". A line with two headings has two entries.
void ListingEngine::RecordHeading() {
  ProcedureList.AddLineOf(LineBuffer, State.LineIndex,
                          static_cast<std::uint32_t>(State.LineIndex + 1));
  if (!procedure_bookmarks_) return;
  printer().AddHeading(HeadingTitle(), LineTop(), LineAnchor(State.LineIndex + 1));
}

namespace {

std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether text holds only the words that open a heading, its name still to come.
bool OnlyHeadingWords(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "CLASS", "GENERIC", "PROCEDURE", "FUNCTION", "CONSTRUCTOR", "DESTRUCTOR", "OPERATOR"};
  std::size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string word = UpperCase(text.substr(start, end - start));
    if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) return false;
    any = true;
    i = end;
  }
  return any;
}

}  // namespace

std::string ListingEngine::HeadingTitle() const {
  // From the heading's first word (under the classic syntax, the line without
  // its indent) to the line's end.
  const std::string_view line = LineBuffer[State.LineIndex];
  std::size_t from = 0;
  if (syntax() == pascal::Syntax::kToday && !styled_.headings.empty())
    from = std::min<std::size_t>(styled_.headings.front(), line.size());
  std::string title(Trimmed(line.substr(from)));
  // A heading whose name stands on the lines below ("procedure" alone) takes
  // them in until the name comes.
  for (int next = State.LineIndex + 1;
       next < LineBuffer.Count() && next <= State.LineIndex + 3 && OnlyHeadingWords(title);
       ++next) {
    const std::string_view more = Trimmed(LineBuffer[next]);
    if (more.empty()) continue;
    title += ' ';
    title += more;
  }
  return title;
}

bool ListingEngine::WidthsFromTables() {
  const Font& font = canvas().GetFont();
  return widths_add_ && font.size == 10 && font.name == widest_font_;
}

int ListingEngine::BodyWidth(std::string_view text, TFontStyles style, bool tables) {
  // Printable ASCII characters in the body face are as wide as the tables make
  // them, where the canvas adds its characters' widths up: the canvas measures
  // only the others.
  if (tables) {
    const std::array<int, 256>& widths = run_width_[style == fsBold     ? 1
                                                    : style == fsItalic ? 2
                                                                        : 0];
    long long width = 0;
    for (const char ch : text) width += widths[static_cast<unsigned char>(ch)];
    if (width >= 0) return static_cast<int>(width);
  }
  return canvas().TextWidth(text);
}

// The drawing of today's syntax: the runs of one style that follow each other
// at once. A heading's box
// starts 5 units before its first word and ends 5 units after the line; it is
// drawn before the line's text, so that its fill covers none of it. In channel
// mode the heading is underlined from its first word to the line's end.
void ListingEngine::DrawStyledLine(const pascal::StyledLine& styled) {
  Canvas& c = canvas();
  const std::string_view text = LineBuffer[State.LineIndex];
  const std::size_t underline_from =
      styled.headings.empty() ? std::string_view::npos : styled.headings.front();
  if (!Boxed()) {
    for (const pascal::Run& r : styled.runs) {
      c.SetFontStyle(StyleOf(r.kind) | (r.begin >= underline_from ? fsUnderline : 0));
      // Flushed at once, so that the channel draws it in the style set for it.
      PrinterText.Write(text.substr(r.begin, r.end - r.begin));
      PrinterText.Flush();
    }
    return;
  }
  if (!wrap_.starts.empty() || text.find('\t') != std::string_view::npos) {
    DrawStyledPieces(styled, underline_from);
    return;
  }
  const bool tables = WidthsFromTables();
  auto width_of = [&](std::string_view piece, TFontStyles style) {
    return BodyWidth(piece, style, tables);
  };
  if (underline_from != std::string_view::npos) {
    int heading_x = 0;
    int width = 0;
    for (const pascal::Run& r : styled.runs) {
      if (r.begin == underline_from) heading_x = width;
      c.SetFontStyle(StyleOf(r.kind));
      width += width_of(text.substr(r.begin, r.end - r.begin), StyleOf(r.kind));
    }
    c.Rectangle(BodyLeft + heading_x - 5, State.PenY - 5, BodyLeft + width + 5,
                State.PenY + LinePitch);
  }
  // Runs of one style that follow each other are drawn and measured as one
  // text: a name, the blank after it and the symbol after that go in one call.
  const std::vector<pascal::Run>& runs = styled.runs;
  for (std::size_t k = 0; k < runs.size();) {
    const TFontStyles style = StyleOf(runs[k].kind);
    std::size_t last = k;
    while (last + 1 < runs.size() && runs[last + 1].begin == runs[last].end &&
           StyleOf(runs[last + 1].kind) == style)
      ++last;
    const std::string_view piece = text.substr(runs[k].begin, runs[last].end - runs[k].begin);
    c.SetFontStyle(style);
    c.TextOut(BodyLeft + State.PenAdvance, State.PenY, piece);
    State.PenAdvance += width_of(piece, style);
    k = last + 1;
  }
}

// A line of today's syntax with tabs or continuations: laid out first, the runs
// cut at the tabs (which move to their stops) and at the starts of the printed
// lines, then drawn printed line by printed line. The heading's box is drawn
// before the printed line it starts on, from its first word; it encloses the
// printed lines after it on the page, over the whole width when the line wraps.
void ListingEngine::DrawStyledPieces(const pascal::StyledLine& styled, std::size_t underline_from) {
  Canvas& c = canvas();
  const std::string_view text = LineBuffer[State.LineIndex];
  std::vector<StyledPiece>& pieces = pieces_;
  pieces.clear();
  // The tables' stop is the body face's, plain.
  const bool tables = WidthsFromTables();
  const int tab_stop = tables ? widest_tab_stop_ : TabStop();
  std::size_t printed = 0, next = 0;
  int pen = 0;
  int width = 0;  // of the line, when it does not wrap
  std::size_t heading_line = 0;
  int heading_x = -1;
  for (const pascal::Run& r : styled.runs) {
    const TFontStyles style = StyleOf(r.kind);
    c.SetFontStyle(style);
    std::uint32_t from = r.begin;
    auto flush = [&](std::uint32_t to) {
      if (to <= from) return;
      pieces.push_back({printed, pen, from, to, style});
      pen += BodyWidth(text.substr(from, to - from), style, tables);
    };
    for (std::uint32_t i = r.begin; i < r.end; ++i) {
      if (next < wrap_.starts.size() && static_cast<int>(i) + 1 == wrap_.starts[next]) {
        flush(i);
        ++next;
        ++printed;
        pen = wrap_.indent;
        from = i;
      }
      if (i == underline_from && heading_x < 0) {
        flush(i);
        from = i;
        heading_line = printed;
        heading_x = pen;
      }
      if (text[i] == '\t') {
        flush(i);
        pen = NextStop(pen, tab_stop);
        from = i + 1;
      }
    }
    flush(r.end);
    width = pen;
  }
  const bool wrapped = !wrap_.starts.empty();
  std::size_t k = 0;
  for (std::size_t line = 0; line <= printed; ++line) {
    if (line > 0) ContinueLine();
    if (heading_x >= 0 && line == heading_line) {
      const int more = std::min(static_cast<int>(printed - line),
                                std::max(0, State.LinesPerPage - State.LineOnPage));
      c.Rectangle(BodyLeft + heading_x - 5, State.PenY - 5,
                  wrapped ? BodyLeft + kWrapLimit + 5 : BodyLeft + width + 5,
                  State.PenY + LinePitch * (1 + more));
    }
    for (; k < pieces.size() && pieces[k].printed == line; ++k) {
      const StyledPiece& p = pieces[k];
      c.SetFontStyle(p.style);
      c.TextOut(BodyLeft + p.x, State.PenY, text.substr(p.begin, p.end - p.begin));
    }
  }
  State.PenAdvance = pen;
}

// The drawing of the classic machine, a character at a time. A carry character is
// drawn in the style the font has, which is plain after it. The box of a heading
// is drawn when the first letter of its word is, from the left margin over the
// width of the whole line in the font of that moment; its fill covers what the
// line drew before. In channel mode ProcedureLine underlines from there on.
void ListingEngine::DrawClassicLine(const pascal::StyledLine& styled) {
  Canvas& c = canvas();
  const std::string_view text = LineBuffer[State.LineIndex];
  const bool utf8 = c.Encoding() == TextEncoding::Utf8;
  const bool boxed = Boxed();
  std::size_t next_heading = 0;
  int tab_stop = 0;  // found at the first tab
  for (const pascal::Run& r : styled.runs) {
    for (std::uint32_t i = r.begin; i < r.end; ++i) {
      if (boxed && wrap_next_ < wrap_.starts.size() &&
          static_cast<int>(i) + 1 == wrap_.starts[wrap_next_]) {
        ++wrap_next_;
        ContinueLine();
        State.PenAdvance = wrap_.indent;
      }
      c.SetFontStyle(ClassicStyleOf(r.kind, c.FontStyle()));
      if (next_heading < styled.headings.size() && styled.headings[next_heading] == i) {
        ++next_heading;
        State.ProcedureLine = true;
      }
      const std::string_view glyph = GlyphAt(text, i, utf8);
      if (boxed) {
        if (State.ProcedureLine) {
          const int stop = text.find('\t') != std::string_view::npos ? TabStop() : 0;
          int right = BodyLeft - 5 + LineWidth(c, text, utf8, stop);
          int bottom = State.PenY + LinePitch;
          if (!wrap_.starts.empty()) {
            // A heading of several printed lines: the box takes the whole width,
            // and the printed lines still to come as far as the page goes.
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
        if (State.ProcedureLine) c.SetFontStyle(c.FontStyle() | fsUnderline);
        if (!glyph.empty()) {
          // Flushed at once, so that the channel draws it in the style set for it.
          PrinterText.Write(glyph);
          PrinterText.Flush();
        }
      }
      if (r.kind == pascal::RunKind::kCarry) c.SetFontStyle(0);
      if (boxed && text[i] == '\t') {
        if (tab_stop == 0) tab_stop = TabStop();
        State.PenAdvance = NextStop(State.PenAdvance, tab_stop);
      } else if (!glyph.empty()) {
        State.PenAdvance += c.TextWidth(glyph);
      }
    }
  }
}

}  // namespace qpl
