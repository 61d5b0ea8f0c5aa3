// The source line renderer's drawing step. The styling step (pascal_style.h)
// turns the line and the state the lines before it left into styled runs and
// routine headings; this draws them on the canvas in boxed mode or writes them to
// the text channel, records each heading in the procedure list and bookmarks it.
//
// This is the hot path of every listing: nothing here allocates per character.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/form1.h"
#include "engine/pascal_style.h"
#include "platform/utf8.h"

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

void TForm1::BeginSourceLine() {
  pascal::BeginLine(Syntax, State.Style);
  State.ProcedureLine = false;
}

void TForm1::StyleSourceLine() {
  State.Style = pascal::StyleLine(Syntax, LineBuffer[State.LineIndex], State.Style, styled_);
  styled_index_ = State.LineIndex;
}

void TForm1::RenderLine() {
  State.PenAdvance = 0;
  // The declaration scan may have styled the line already.
  if (styled_index_ != State.LineIndex) StyleSourceLine();
  styled_index_ = -1;
  for (std::size_t k = 0; k < styled_.headings.size(); ++k) RecordHeading();
  if (Syntax == pascal::Syntax::kClassic)
    DrawClassicLine();
  else
    DrawStyledLine();
  if (!Boxed()) PrinterText.WriteLn();
}

// Each heading is kept as its line and the line's number; the report writes them
// as "<number> - <line>". A line with two headings has two entries.
void TForm1::RecordHeading() {
  ProcedureList.AddLineOf(LineBuffer, State.LineIndex,
                          static_cast<std::uint32_t>(State.LineIndex + 1));
  if (!procedure_bookmarks_) return;
  // The heading as the bookmark's title: the line without its indent.
  const std::string_view line = LineBuffer[State.LineIndex];
  const std::size_t first = line.find_first_not_of(" \t");
  const std::size_t last = line.find_last_not_of(" \t");
  printer().AddHeading(
      first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1),
      LineTop(), LineAnchor(State.LineIndex + 1));
}

// The drawing of today's syntax: a run at a time in its style. A heading's box
// starts 5 units before its first word and ends 5 units after the line; it is
// drawn before the line's text, so that its fill covers none of it. In channel
// mode the heading is underlined from its first word to the line's end.
void TForm1::DrawStyledLine() {
  Canvas& c = canvas();
  const std::string_view text = LineBuffer[State.LineIndex];
  const std::size_t underline_from =
      styled_.headings.empty() ? std::string_view::npos : styled_.headings.front();
  if (!Boxed()) {
    for (const pascal::Run& r : styled_.runs) {
      c.SetFontStyle(StyleOf(r.kind) | (r.begin >= underline_from ? fsUnderline : 0));
      // Flushed at once, so that the channel draws it in the style set for it.
      PrinterText.Write(text.substr(r.begin, r.end - r.begin));
      PrinterText.Flush();
    }
    return;
  }
  if (underline_from != std::string_view::npos) {
    int heading_x = 0;
    int width = 0;
    for (const pascal::Run& r : styled_.runs) {
      if (r.begin == underline_from) heading_x = width;
      c.SetFontStyle(StyleOf(r.kind));
      width += c.TextWidth(text.substr(r.begin, r.end - r.begin));
    }
    c.Rectangle(BodyLeft + heading_x - 5, State.PenY - 5, BodyLeft + width + 5,
                State.PenY + LinePitch);
  }
  for (const pascal::Run& r : styled_.runs) {
    const std::string_view piece = text.substr(r.begin, r.end - r.begin);
    c.SetFontStyle(StyleOf(r.kind));
    c.TextOut(BodyLeft + State.PenAdvance, State.PenY, piece);
    State.PenAdvance += c.TextWidth(piece);
  }
}

// The drawing of the classic machine, a character at a time. A carry character is
// drawn in the style the font has, which is plain after it. The box of a heading
// is drawn when the first letter of its word is, from the left margin over the
// width of the whole line in the font of that moment; its fill covers what the
// line drew before. In channel mode ProcedureLine underlines from there on.
void TForm1::DrawClassicLine() {
  Canvas& c = canvas();
  const std::string_view text = LineBuffer[State.LineIndex];
  const bool utf8 = c.Encoding() == TextEncoding::Utf8;
  const bool boxed = Boxed();
  std::size_t next_heading = 0;
  for (const pascal::Run& r : styled_.runs) {
    for (std::uint32_t i = r.begin; i < r.end; ++i) {
      c.SetFontStyle(ClassicStyleOf(r.kind, c.FontStyle()));
      if (next_heading < styled_.headings.size() && styled_.headings[next_heading] == i) {
        ++next_heading;
        State.ProcedureLine = true;
      }
      const std::string_view glyph = GlyphAt(text, i, utf8);
      if (boxed) {
        if (State.ProcedureLine) {
          c.Rectangle(BodyLeft - 5, State.PenY - 5, BodyLeft - 5 + c.TextWidth(text),
                      State.PenY + LinePitch);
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
      if (!glyph.empty()) State.PenAdvance += c.TextWidth(glyph);
    }
  }
}

}  // namespace qpl
