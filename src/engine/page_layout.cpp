// The print job and the page: loading a file into the line buffer, opening and
// closing the job, page headers, page breaks, line numbers.

#include <algorithm>
#include <string>

#include "app/form1.h"
#include "platform/line_reader.h"

namespace qpl {

// The page's fixed layout stays within the area a printer fits to its printable
// area (the footer's line is a 10 pt line, 46 units high).
static_assert(PageFrame.right <= kDrawingWidth && HeaderLeft + HeaderSpan <= kDrawingWidth);
static_assert(PageFrame.bottom <= kDrawingHeight && FooterY + 46 <= kDrawingHeight);

void TForm1::LoadFile() {
  SetStatus(State.DisplayName, CommandOutcome::kRunning);
  LineBuffer.Clear();
  auto add = [this](std::string_view line) { LineBuffer.Add(line); };
  // The gauge then starts again from 0 with the listing.
  int shown = -1;
  auto progress = [this, &shown](std::uint64_t read, std::uint64_t size) {
    if (size < kLoadGaugeBytes) return;
    const int percent = static_cast<int>(std::min<std::uint64_t>(read, size) * 100 / size);
    if (percent == shown) return;
    shown = percent;
    Gauge1.SetProgress(percent);
    ProcessMessages();
  };
  State.Utf8Text = ReadLines(State.FileName, TStrings::kReadLimit, add, progress).utf8;
  auto age = FileAge(State.FileName);
  State.FileDateText = age ? DateTimeToStr(*age) : std::string();
  StartListingCounters();
}

// What a new listing starts from, loaded or reported: its line and page counts
// from the buffer, the first line of its first page, no procedure heading and no
// implementation part seen yet, the counters shown.
void TForm1::StartListingCounters() {
  State.LineCount = LineBuffer.Count();
  CountPages();
  State.UnitPage = 1;
  State.LineOnPage = 1;
  State.ProcedureLine = false;
  // Today's syntax reads each listing afresh; the classic machine's style state
  // runs on into the next listing.
  if (Syntax == pascal::Syntax::kToday) State.Style = {};
  State.Style.in_implementation = false;
  styled_index_ = -1;
  Label5.Caption = std::to_string(State.PageCount);
  Label6.Caption = std::to_string(State.LineCount);
  ProcessMessages();
}

void TForm1::CountPages() {
  State.PageCount = State.LineCount / PageLines;
  if (State.LineCount % PageLines > 0) ++State.PageCount;
}

void TForm1::OpenPrintJob() {
  Panel1.Visible = false;
  canvas().SetEncoding(State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252);
  PrinterText.Open();
}

void TForm1::ClosePrintJob() {
  PrinterText.Close();
  Panel1.Visible = true;
  procedure_bookmarks_ = false;
  line_links_.clear();
}

// Navigation: bookmarks, link areas and the places links lead to, for a printer
// that writes a file read on a screen.

void TForm1::DescribeDocument(DocumentKind kind) {
  printer().DescribeDocument(kind, State.DisplayName);
  if (kind == DocumentKind::Unit) {
    ++listing_serial_;
    procedure_bookmarks_ = true;
    // A project line that named this unit leads to the top of its first page.
    if (!unit_anchor_.empty()) printer().AddAnchor(unit_anchor_, 0);
  }
  unit_anchor_.clear();
  if (CrossReference) NoteDocument(kind, State.DisplayName);
}

int TForm1::LineTop() const { return Boxed() ? State.PenY : PrinterText.Y(); }

namespace {

std::string ListingLine(int listing, int line) {
  return "listing " + std::to_string(listing) + " line " + std::to_string(line);
}

}  // namespace

std::string TForm1::LineAnchor(int line) const { return ListingLine(listing_serial_, line); }

void TForm1::LinkLine() {
  if (project_index_) AnchorIndexedLine();
  const auto link = std::lower_bound(line_links_.begin(), line_links_.end(), State.LineIndex,
                                     [](const LineLink& l, int index) { return l.line < index; });
  if (link == line_links_.end() || link->line != State.LineIndex) return;
  const int top = LineTop();
  // A line of the text channel is as high as its text and two units more.
  const int height = Boxed() ? LinePitch : canvas().TextHeight("0") + 2;
  printer().AddLink(Boxed() ? PageFrame.left : 0, top, PageFrame.right, top + height,
                    link->entry >= 0  ? "xref entry " + std::to_string(link->entry)
                    : link->unit >= 0 ? "unit " + std::to_string(link->unit)
                                      : ListingLine(link->listing, link->target));
}

void TForm1::PrintPageHeader() {
  Canvas& c = canvas();
  const std::string print_time = DateTimeToStr(services_.clock->Now());
  c.SetFontName("Times New Roman");
  c.SetFontStyle(fsItalic);
  c.SetFontSize(8);

  // The header is upper-cased whole, the display name and the date included.
  std::string header = "[unit page " + std::to_string(State.UnitPage) + " of " +
                       std::to_string(State.PageCount) + "] [" + State.DisplayName + " - " +
                       State.FileDateText + "] [running page #" +
                       std::to_string(State.RunningPage) + "]";
  header = UpperCase(header);
  printer().LabelPage(State.RunningPage);
  // The header names a path and a date. The path is spelled as the file system
  // spells it: UTF-8 when it is valid UTF-8, whatever the encoding of the file's
  // text; else 8-bit text like the file it heads.
  const TextEncoding text_encoding = c.Encoding();
  c.SetEncoding(HostTextEncoding(header, text_encoding));
  int w = c.TextWidth(header);
  c.TextOut(HeaderLeft + (HeaderSpan - w) / 2, HeaderY, header);
  c.SetEncoding(text_encoding);

  const std::string footer = std::string("[") + Banner + "] [" + print_time + "]";
  w = c.TextWidth(footer);
  c.TextOut(FooterRight - w, FooterY, footer);

  c.SetFontStyle(0);
  c.SetFontSize(10);

  if (Boxed()) {
    c.Rectangle(PageFrame.left, PageFrame.top, PageFrame.right, PageFrame.bottom);
  } else {
    PrinterText.WriteLn();
    PrinterText.WriteLn();
  }
  Label7.Caption = std::to_string(State.UnitPage);
  State.PenY = c.TextHeight("0") + LinePitch;
  State.LinesPerPage = PageLines;
  ++State.RunningPage;
  ProcessMessages();
}

void TForm1::StartNewPage() {
  if (Boxed()) {
    printer().NewPage();
  } else {
    PrinterText.Write('\f');
    PrinterText.Flush();
  }
  State.PenY = canvas().TextHeight("0") + LinePitch;
}

void TForm1::BreakPageIfFull() {
  if (State.LineOnPage > State.LinesPerPage) {
    State.LineOnPage = 1;
    StartNewPage();
    ++State.UnitPage;
    PrintPageHeader();
  }
}

void TForm1::AdvanceLine() {
  State.PenY += LinePitch;
  ++State.LineOnPage;
}

void TForm1::PrintLineNumber() {
  Canvas& c = canvas();
  const std::string number = std::to_string(State.LineIndex + 1);
  c.SetFontStyle(0);
  if (Boxed()) {
    c.TextOut(NumberRight - c.TextWidth(number), State.PenY, number);
  } else {
    c.SetFontName("Courier");
    std::string field = number.size() < 9 ? std::string(9 - number.size(), ' ') + number : number;
    PrinterText.Write(field);
    PrinterText.Flush();
    PrinterText.Write(": ");
    PrinterText.Flush();
    c.SetFontName("Times New Roman");
  }
}

}  // namespace qpl
