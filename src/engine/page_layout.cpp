// The print job and the page: loading a file into the line buffer, opening and
// closing the job, page headers, page breaks, line numbers.

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "app/form1.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

namespace qpl {
namespace {

// Splits a file into lines as it is read, so that a huge file costs no more than
// its lines as the buffer keeps them (each at most TStrings::kReadLimit long).
// A line ends at CR LF, a lone LF or a lone CR; a line end at the very end of the
// file starts no further line. Checks on the way whether the file is valid UTF-8.
class LineSplitter {
 public:
  explicit LineSplitter(TStrings& out) : out_(out) {}

  void Feed(const char* data, std::size_t n) {
    utf8_.Feed(std::string_view(data, n));
    for (std::size_t i = 0; i < n; ++i) {
      const char c = data[i];
      if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        EndLine();
        after_cr_ = c == '\r';
        continue;
      }
      if (line_.size() < TStrings::kReadLimit) line_ += c;
      open_line_ = true;
    }
  }

  void Finish() {
    if (open_line_) EndLine();
  }

  bool Utf8() const { return utf8_.Valid() && utf8_.SawNonAscii(); }

 private:
  void EndLine() {
    out_.Add(line_);
    line_.clear();
    open_line_ = false;
  }

  TStrings& out_;
  std::string line_;
  bool open_line_ = false;
  bool after_cr_ = false;
  utf8::Validator utf8_;
};

void LoadLines(const std::string& path, TStrings& lines, bool& utf8) {
  auto resolved = ResolveHostPath(path);
  FileDescriptor fd = OpenFile(resolved ? *resolved : path, O_RDONLY);
  if (!fd.Valid()) throw EFOpenError("Cannot open file \"" + path + "\". " + SystemReason(errno));
  LineSplitter splitter(lines);
  static constexpr std::size_t kChunk = 1 << 16;
  std::string chunk(kChunk, '\0');
  bool first = true;
  for (;;) {
    const ssize_t got = ReadFull(fd.Get(), chunk.data(), kChunk);
    if (got < 0) throw EInOutError("Read error on \"" + path + "\". " + SystemReason(errno));
    if (got == 0) break;
    const char* data = chunk.data();
    auto n = static_cast<std::size_t>(got);
    // A UTF-8 byte-order mark is no text of the file.
    if (first && n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
      data += 3;
      n -= 3;
    }
    first = false;
    splitter.Feed(data, n);
  }
  splitter.Finish();
  utf8 = splitter.Utf8();
}

}  // namespace

void TForm1::LoadFile() {
  Edit1.Text = State.DisplayName;
  LineBuffer.Clear();
  LoadLines(State.FileName, LineBuffer, State.Utf8Text);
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
  State.InImplementation = false;
  Label5.Caption = std::to_string(State.PageCount);
  Label6.Caption = std::to_string(State.LineCount);
  application().ProcessMessages();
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
  // The header names a path and a date: drawn as 8-bit text like the file it heads.
  int w = c.TextWidth(header);
  c.TextOut(HeaderLeft + (HeaderSpan - w) / 2, HeaderY, header);

  const std::string footer = "[QPL 32bit Version 1.0] [" + print_time + "]";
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
  application().ProcessMessages();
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
