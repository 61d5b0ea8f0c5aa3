// The text listing: lines printed as they stand, a line longer than 98 characters
// split once, the rest on one continuation line below it. In a UTF-8 file the
// characters are counted, not the bytes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/utf8.h"
#include "listings/listings.h"

namespace qpl {
namespace {
constexpr std::size_t kSplitAt = 98;
constexpr int kChannelIndent = 22;

// Where a line longer than kSplitAt characters is split: after that many bytes
// of a Windows-1252 file, after that many whole characters of a UTF-8 one, so
// that no character is cut. npos when the line is not longer.
std::size_t SplitPoint(std::string_view line, bool utf8_text) {
  // A line of no more bytes than that has no more characters either.
  if (line.size() <= kSplitAt) return std::string_view::npos;
  if (!utf8_text) return kSplitAt;
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < kSplitAt && at < line.size(); ++chars)
    at += utf8::CharLengthAt(line, at);
  return at < line.size() ? at : std::string_view::npos;
}
}  // namespace

void Listings::PrintTextFile() {
  // In boxed mode the pages are counted below, by the text's own printed lines.
  LoadFile(!Boxed());

  // In boxed mode, where the pages begin: the top of the first page and each
  // top of a page that a line begins at, every few pages.
  std::vector<TextPageStart> starts;
  if (Boxed()) {
    // The pages hold printed lines: a split line takes its continuation's too,
    // and each part may wrap.
    std::vector<std::uint8_t> counted;
    const bool ahead = CountTextLinesAhead(counted);
    int lines = 0;
    starts.push_back({0, 0});
    for (int i = 0; i < State.LineCount; ++i) {
      if (lines % PageLines == 0 &&
          lines / PageLines >= starts.back().page + (starts.size() == 1 ? 3 : 1) * kTextPagesAtOnce)
        starts.push_back({i, lines / PageLines});
      const int n = ahead ? counted[static_cast<std::size_t>(i)] : 0;
      lines += n > 0 && n < kCountedMost ? n : PrintedTextLines(LineBuffer, i);
    }
    State.PageCount = std::max(1, lines / PageLines + (lines % PageLines > 0 ? 1 : 0));
    sink().ShowPageCount(State.PageCount);
  }
  CompareWithOld();
  OpenPrintJob();
  DescribeDocument(DocumentKind::Text);
  if (Boxed() && PrintTextPagesAhead(starts)) return;
  PrintPageHeader();
  PrintTextLines(LineBuffer, 0, State.LineCount, true);
  PrintRemovedLines();
  sink().ShowProgress(100);
  ClosePrintJob();
}

int Listings::PrintedTextLines(const TStrings& lines, int index) {
  const TextEncoding encoding = State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252;
  const std::string_view line = lines[index];
  const std::size_t at = SplitPoint(line, State.Utf8Text);
  int printed = PrintedLines(line.substr(0, at), encoding, false);
  if (at != std::string_view::npos) printed += PrintedLines(line.substr(at), encoding, false);
  return printed;
}

void Listings::PrintTextLines(const TStrings& lines, int from, int to, bool split_in_place) {
  const std::string indent(kChannelIndent, ' ');
  auto print_text = [&](std::string_view text) {
    if (Boxed()) {
      DrawTextLine(text);
    } else {
      if (!Numbered()) {
        PrinterText.Write(indent);
        PrinterText.Flush();
      }
      PrinterText.Write(text);
      PrinterText.WriteLn();
    }
  };

  std::string continuation;
  const int count = State.LineCount;
  for (State.LineIndex = from; State.LineIndex < to; ++State.LineIndex) {
    PrintRemovedLines();
    BreakPageIfFull();
    std::string_view line = lines[State.LineIndex];
    const std::size_t at = SplitPoint(line, State.Utf8Text);
    const bool continued = at != std::string_view::npos;
    if (continued) {
      continuation.assign(line.substr(at));
      if (split_in_place) {
        LineBuffer.Set(State.LineIndex, line.substr(0, at));
        line = LineBuffer[State.LineIndex];
      } else {
        line = line.substr(0, at);
      }
    }
    if (Numbered()) PrintLineNumber();
    MarkChangedLine();
    print_text(line);
    if (continued) {
      if (Boxed()) {
        // The continuation is a printed line of its own: the page may end before it.
        AdvanceLine();
        BreakPageIfFull();
      } else {
        --State.LinesPerPage;
        State.PenY += LinePitch;
      }
      if (Numbered()) PrintLineNumber();
      print_text(continuation);
    }
    sink().ShowProgress(static_cast<int>(static_cast<long long>(State.LineIndex) * 100 / count));
    AdvanceLine();
  }
}

void Listings::SplitTextLines() {
  for (int i = 0; i < State.LineCount; ++i) {
    const std::string_view line = LineBuffer[i];
    if (const std::size_t at = SplitPoint(line, State.Utf8Text); at != std::string_view::npos)
      LineBuffer.Set(i, line.substr(0, at));
  }
}

}  // namespace qpl
