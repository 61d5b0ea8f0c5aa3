// The print job and the page: loading a file into the line buffer, opening and
// closing the job, page headers, page breaks, line numbers.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>

#include "engine/document_recording.h"
#include "engine/listing_engine.h"
#include "host/line_reader.h"

namespace qpl {

// The page's fixed layout stays within the area a printer fits to its printable
// area (the footer's line is a 10 pt line, 46 units high).
static_assert(PageFrame.right <= kDrawingWidth && HeaderLeft + HeaderSpan <= kDrawingWidth);
static_assert(PageFrame.bottom <= kDrawingHeight && FooterY + 46 <= kDrawingHeight);

ListingEngine::ListingEngine(const ListingServices& services, const ListingLists& lists,
                             const ListingOptions& options, ListingSink& sink)
    : UnitList(lists.UnitList),
      TableList(lists.TableList),
      ProcedureList(lists.ProcedureList),
      RecordList(lists.RecordList),
      VariableList(lists.VariableList),
      ConstantList(lists.ConstantList),
      LineBuffer(lists.LineBuffer),
      PrinterText(*services.printer),
      services_(services),
      options_(options),
      sink_(sink) {}

void ListingEngine::BeginCommand(const std::string& file, const std::string& shown_as,
                                 int first_running_page) {
  UnitList.Clear();
  TableList.Clear();
  ProcedureList.Clear();
  RecordList.Clear();
  VariableList.Clear();
  ConstantList.Clear();
  LineBuffer.Clear();

  State.LineCount = 0;
  State.RunningPage = first_running_page;

  State.CommandFileName = file;
  State.CommandShownName = shown_as;
  State.FileName = file;
  State.DisplayName = shown_as.empty() ? file : shown_as;
  State.NameLength = static_cast<int>(file.size());
  State.Extension = State.NameLength >= 3 ? file.substr(file.size() - 3) : file;

  listing_serial_ = 0;
  unit_anchor_.clear();
  line_links_.clear();
}

void ListingEngine::DescribeCommand() {
  CommandInfo info;
  // Named as the user knows the file: standard input by the name it is shown
  // under, not by the file it was spooled to.
  const std::string& name = State.DisplayName;
  const std::size_t slash = name.rfind('/');
  info.title = slash == std::string::npos ? name : name.substr(slash + 1);
  info.subject = "Listing of " + name;
  info.creator = Banner;
  info.created = services_.clock->Now();
  info.utc_dates = services_.clock->Utc();
  printer().DescribeCommand(info);
}

void ListingEngine::LoadFile(bool count_pages) {
  if (LoadLinesReadAhead(count_pages)) return;
  auto add = [this](std::string_view line) { LineBuffer.Add(line); };
  // The gauge then starts again from 0 with the listing.
  int shown = -1;
  auto progress = [this, &shown](std::uint64_t read, std::uint64_t size) {
    if (size < kLoadGaugeBytes) return;
    const int percent = static_cast<int>(std::min<std::uint64_t>(read, size) * 100 / size);
    if (percent == shown) return;
    shown = percent;
    sink().ShowProgress(percent);
    ProcessMessages();
  };
  State.Utf8Text = ReadLines(State.FileName, TStrings::kReadLimit, add, progress).utf8;
  FinishLoad(count_pages);
}

bool ListingEngine::LoadLinesReadAhead(bool count_pages) {
  SetStatus(State.DisplayName, CommandOutcome::kRunning);
  LineBuffer.Clear();
  bool utf8 = false;
  if (!LinesReadAhead(LineBuffer, utf8)) return false;
  State.Utf8Text = utf8;
  FinishLoad(count_pages);
  return true;
}

void ListingEngine::FinishLoad(bool count_pages) {
  // The reader counted UTF-8 characters; in Windows-1252 text a byte is one.
  if (!State.Utf8Text) LineBuffer.TrimToBytes();
  auto age = FileAge(State.FileName);
  State.FileDateText = age ? FileDateText(*age) : std::string();
  StartListingCounters(count_pages);
}

// What a new listing starts from, loaded or reported: its line and page counts
// from the buffer, the first line of its first page, no procedure heading and no
// implementation part seen yet, the counters shown.
void ListingEngine::StartListingCounters(bool count_pages) {
  State.LineCount = LineBuffer.Count();
  if (count_pages) CountPages();
  StartCountedListing(count_pages);
}

// The same for a listing whose lines and pages are counted already.
void ListingEngine::StartCountedListing(bool show_page_count) {
  State.UnitPage = 1;
  State.LineOnPage = 1;
  State.ProcedureLine = false;
  // Today's syntax reads each listing afresh; the classic machine's style state
  // runs on into the next listing.
  if (syntax() == pascal::Syntax::kToday) State.Style = {};
  State.Style.in_implementation = false;
  styled_index_ = -1;
  if (show_page_count) sink().ShowPageCount(State.PageCount);
  sink().ShowLineCount(State.LineCount);
  ProcessMessages();
}

void ListingEngine::CountPages() {
  // In boxed mode a page holds PageLines printed lines, a wrapped line taking
  // several.
  int lines = State.LineCount;
  if (Boxed()) {
    const TextEncoding encoding = State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    const int count = std::min(State.LineCount, LineBuffer.Count());
    for (int i = 0; i < count; ++i) lines += PrintedLines(LineBuffer[i], encoding) - 1;
  }
  SetPageCount(lines);
}

void ListingEngine::SetPageCount(int lines) {
  State.PageCount = lines / PageLines;
  if (lines % PageLines > 0) ++State.PageCount;
  // A listing of no lines still prints its one page, which its header counts.
  if (State.PageCount == 0) State.PageCount = 1;
}

void ListingEngine::OpenPrintJob() {
  sink().ShowOptions(false);
  canvas().SetEncoding(State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252);
  PrinterText.Open();
}

void ListingEngine::ClosePrintJob() {
  PrinterText.Close();
  sink().ShowOptions(true);
  procedure_bookmarks_ = false;
  line_links_.clear();
}

// Navigation: bookmarks, link areas and the places links lead to, for a printer
// that writes a file read on a screen.

namespace {

// A document's name in the bookmarks: the chosen file by its own name, the
// files it brings in by their paths relative to its folder, with '/' between
// folders. The names a project writes are Windows paths ("..\lib\Tools.pas"),
// so there a backslash is a folder separator; in the chosen file's own name it
// is a character of that name.
std::string BookmarkTitle(const std::string& name, const std::string& chosen) {
  const std::size_t slash = chosen.rfind('/');
  if (name == chosen) return slash == std::string::npos ? name : name.substr(slash + 1);
  std::string title = name;
  for (char& c : title)
    if (c == '\\') c = '/';
  if (slash != std::string::npos && chosen[0] == '/') {
    const std::string folder = chosen.substr(0, slash + 1);
    if (title.size() > folder.size() && title.compare(0, folder.size(), folder) == 0)
      title.erase(0, folder.size());
  }
  return title;
}

}  // namespace

std::string ListingEngine::BookmarkName(const std::string& name) const {
  return BookmarkTitle(name, State.CommandFileName);
}

void ListingEngine::DescribeDocument(DocumentKind kind) {
  printer().DescribeDocument(kind, BookmarkName(State.DisplayName));
  switch (kind) {
    case DocumentKind::Project:
    case DocumentKind::Unit:
    case DocumentKind::Text:
      AttachSource(State.FileName);
      NoteFileChange();
      break;
    case DocumentKind::Form:
      AttachSource(State.FormFileName);
      break;
    case DocumentKind::Summary:
    case DocumentKind::Table:
      break;
  }
  if (kind == DocumentKind::Unit) {
    ++listing_serial_;
    procedure_bookmarks_ = true;
    // A project line that named this unit leads to the top of its first page.
    if (!unit_anchor_.empty()) printer().AddAnchor(unit_anchor_, 0);
  }
  unit_anchor_.clear();
  DocumentBegun(kind);
}

std::string ListingEngine::FileDateText(std::time_t written) const {
  return services_.clock->Text(services_.clock->FileDate(written));
}

void ListingEngine::AttachSource(const std::string& path) {
  if (!printer().AttachesSources()) return;
  const auto resolved = ResolveHostPath(path);
  const std::string found = resolved ? *resolved : path;
  // Named from the folder of the command's file, which is the current one.
  namespace fs = std::filesystem;
  fs::path name = fs::path(found).lexically_normal();
  if (name.is_absolute()) name = name.lexically_relative(GetDir());
  // The command's own file by the name it is shown under: standard input by
  // its title, not by the folder it was spooled to.
  if (path == State.CommandFileName && !State.CommandShownName.empty())
    name = fs::path(State.CommandShownName).filename();
  if (name.empty()) name = fs::path(found).filename();
  printer().AttachSource(name.generic_string(), ReadWholeFile(found));
}

int ListingEngine::LineTop() const { return Boxed() ? State.PenY : PrinterText.Y(); }

namespace {

std::string ListingLine(int listing, int line) {
  return "listing " + std::to_string(listing) + " line " + std::to_string(line);
}

}  // namespace

std::string ListingEngine::LineAnchor(int line) const { return ListingLine(listing_serial_, line); }

void ListingEngine::LinkLine() {
  LineReached();
  const auto link = std::lower_bound(line_links_.begin(), line_links_.end(), State.LineIndex,
                                     [](const LineLink& l, int index) { return l.line < index; });
  if (link == line_links_.end() || link->line != State.LineIndex) return;
  const int top = LineTop();
  // A line of the text channel is as high as its text and two units more.
  const int height = Boxed() ? LinePitch : canvas().TextHeight("0") + 2;
  const int left = Boxed() ? PageFrame.left : 0;
  if (link->entry < 0 && link->unit < 0) {
    printer().AddLink(left, top, PageFrame.right, top + height,
                      ListingLine(link->listing, link->target));
    return;
  }
  // A cross-reference has a link on most lines: its name is put together in
  // place, with no string made for it.
  char name[32];
  const std::string_view prefix = link->entry >= 0 ? "xref entry " : "unit ";
  std::copy(prefix.begin(), prefix.end(), name);
  const auto end = std::to_chars(name + prefix.size(), name + sizeof name,
                                 link->entry >= 0 ? link->entry : link->unit)
                       .ptr;
  printer().AddLink(left, top, PageFrame.right, top + height,
                    std::string_view(name, static_cast<std::size_t>(end - name)));
}

void DrawPageHeading(Printer& printer, Canvas& c, const PageHeading& heading, int running_page) {
  c.SetFontName("Times New Roman");
  c.SetFontStyle(fsItalic);
  c.SetFontSize(8);

  // The header is upper-cased whole, the display name and the date included;
  // put together in one string, as every page has one.
  auto header_naming = [&heading, running_page](std::string_view name) {
    std::string header;
    header.reserve(64 + name.size() + heading.file_date.size());
    auto number = [&header](int v) {
      char digits[16];
      header.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    header += "[UNIT PAGE ";
    number(heading.unit_page);
    header += " OF ";
    number(heading.page_count);
    header += "] [";
    const std::size_t from = header.size();
    header += name;
    header += " - ";
    header += heading.file_date;
    for (std::size_t k = from; k < header.size(); ++k)
      if (header[k] >= 'a' && header[k] <= 'z')
        header[k] = static_cast<char>(header[k] - 'a' + 'A');
    header += "] [RUNNING PAGE #";
    number(running_page);
    header += ']';
    return header;
  };
  std::string header = header_naming(heading.display_name);
  printer.LabelPage(running_page);
  // The header names a path and a date. The path is spelled as the file system
  // spells it: UTF-8 when it is valid UTF-8, whatever the encoding of the file's
  // text; else 8-bit text like the file it heads.
  const TextEncoding text_encoding = c.Encoding();
  const TextEncoding header_encoding = HostTextEncoding(header, text_encoding);
  c.SetEncoding(header_encoding);
  int w = c.TextWidth(header);
  if (w > HeaderSpan) {
    // Too wide for the page: the path loses folders from its left, behind an
    // ellipsis, until the header fits, so that its page numbers show; the file
    // name stays whole even when the header is still too wide with it alone.
    const std::string_view name = heading.display_name;
    const std::string ellipsis = header_encoding == TextEncoding::Utf8 ? "\xE2\x80\xA6" : "\x85";
    for (std::size_t sep = name.find_first_of("/\\", 1); sep != std::string_view::npos;
         sep = name.find_first_of("/\\", sep + 1)) {
      header = header_naming(ellipsis + std::string(name.substr(sep)));
      w = c.TextWidth(header);
      if (w <= HeaderSpan) break;
    }
  }
  c.TextOut(HeaderLeft + (HeaderSpan - w) / 2, HeaderY, header);
  c.SetEncoding(text_encoding);

  const std::string footer = std::string("[") + Banner + "] [" + heading.print_time + "]";
  w = c.TextWidth(footer);
  c.TextOut(FooterRight - w, FooterY, footer);
}

void ListingEngine::PrintPageHeader() {
  Canvas& c = canvas();
  const PageHeading heading{State.UnitPage, State.PageCount, State.DisplayName, State.FileDateText,
                            services_.clock->Text(services_.clock->Now())};
  if (recording_) {
    // Laid out ahead: the running page is only known when the pages before it are.
    recording_->RecordHeading(heading, c.Encoding());
    c.SetFontName("Times New Roman");
    c.SetFontStyle(fsItalic);
    c.SetFontSize(8);
  } else {
    DrawPageHeading(printer(), c, heading, State.RunningPage);
  }

  c.SetFontStyle(0);
  c.SetFontSize(10);
  c.SetFontName(body_font());

  if (Boxed()) {
    c.Rectangle(PageFrame.left, PageFrame.top, PageFrame.right, PageFrame.bottom);
  } else {
    PrinterText.WriteLn();
    PrinterText.WriteLn();
  }
  sink().ShowPrintingPage(State.UnitPage);
  State.PenY = c.TextHeight("0") + LinePitch;
  State.LinesPerPage = PageLines;
  ++State.RunningPage;
  ProcessMessages();
}

void ListingEngine::StartNewPage() {
  if (Boxed()) {
    printer().NewPage();
  } else {
    PrinterText.Write('\f');
    PrinterText.Flush();
  }
  State.PenY = canvas().TextHeight("0") + LinePitch;
}

void ListingEngine::BreakPageIfFull() {
  if (State.LineOnPage > State.LinesPerPage) {
    State.LineOnPage = 1;
    StartNewPage();
    ++State.UnitPage;
    PrintPageHeader();
  }
}

void ListingEngine::AdvanceLine() {
  State.PenY += LinePitch;
  ++State.LineOnPage;
}

void ListingEngine::PrintLineNumber() {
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
    c.SetFontName(body_font());
  }
}

}  // namespace qpl
