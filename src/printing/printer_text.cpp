#include "printing/printer_text.h"

#include "host/errors.h"
#include "host/utf8.h"

namespace qpl {

void PrinterText::Open() {
  if (open_) throw EInOutError("File already open");
  printer_.BeginDoc();
  open_ = true;
  buffer_.clear();
  x_ = y_ = line_height_ = 0;
}

void PrinterText::Close() {
  if (!open_) throw EInOutError("File not open");
  Flush();
  open_ = false;
  printer_.EndDoc();
}

void PrinterText::Abandon() {
  if (!open_) return;
  open_ = false;
  buffer_.clear();
  printer_.Abort();
}

void PrinterText::Write(char c) {
  if (!open_) throw EInOutError("File not open for output");
  buffer_ += c;
  if (c == '\n') {
    Flush();
  } else if (buffer_.size() >= kBufferSize) {
    // A full buffer is drawn, but a UTF-8 character cut by its end waits for the
    // rest of its bytes: its halves would be drawn as two wrong characters.
    const std::size_t keep = IncompleteTail();
    std::string pending(buffer_, 0, buffer_.size() - keep);
    buffer_.erase(0, buffer_.size() - keep);
    Process(pending);
  }
}

std::size_t PrinterText::IncompleteTail() const {
  if (printer_.GetCanvas().Encoding() != TextEncoding::Utf8) return 0;
  return utf8::IncompleteSuffix(buffer_);
}

void PrinterText::Write(std::string_view s) {
  for (char c : s) Write(c);
}

void PrinterText::WriteLn() {
  Write('\r');
  Write('\n');
}

void PrinterText::Flush() {
  if (!open_) throw EInOutError("File not open for output");
  if (buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  Process(pending);
}

std::size_t PrinterText::CharLength(std::string_view s, std::size_t i) const {
  if (printer_.GetCanvas().Encoding() != TextEncoding::Utf8) return 1;
  return utf8::CharLengthAt(s, i);
}

void PrinterText::Process(std::string_view s) {
  std::size_t run_start = 0;
  auto end_run = [&](std::size_t at) {
    if (at > run_start) DrawRun(s.substr(run_start, at - run_start));
    run_start = at + 1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '\r':
        end_run(i);
        break;
      case '\n':
        end_run(i);
        NewLine();
        break;
      case '\f':
        end_run(i);
        EndPage();
        break;
      case '\t': {
        end_run(i);
        Canvas& c = printer_.GetCanvas();
        int t = 8 * c.AverageCharWidth();
        if (t <= 0) t = 1;
        x_ = x_ + t - ((x_ + t + 1) % t) + 1;
        if (x_ > printer_.PageWidth()) NewLine();
        break;
      }
      default:
        break;
    }
  }
  end_run(s.size());
}

void PrinterText::DrawRun(std::string_view run) {
  Canvas& c = printer_.GetCanvas();
  const int right = printer_.PageWidth();
  while (!run.empty()) {
    // As many characters as fit before the right edge; at least one at a line's
    // start, so that a character wider than the page cannot stall the channel.
    std::size_t fit = 0;
    int width = 0;
    while (fit < run.size()) {
      std::size_t n = CharLength(run, fit);
      int w = c.TextWidth(run.substr(fit, n));
      if (x_ + width + w > right && !(fit == 0 && x_ == 0)) break;
      width += w;
      fit += n;
    }
    if (fit > 0) {
      std::string_view piece = run.substr(0, fit);
      c.ChannelOut(x_, y_, piece);
      int h = c.TextHeight(piece);
      if (h > line_height_) line_height_ = h + 2;
      x_ += width;
      run.remove_prefix(fit);
    }
    if (!run.empty()) NewLine();
  }
}

void PrinterText::NewLine() {
  Canvas& c = printer_.GetCanvas();
  int lh = line_height_ != 0 ? line_height_ : c.TextHeight("0");
  x_ = 0;
  y_ += lh;
  // The room kept at the bottom is that of two lines of the font, whatever this
  // line held: an empty line's own height is 0.
  if (y_ > printer_.PageHeight() - 2 * c.TextHeight("0")) {
    printer_.NewPage();
    y_ = 0;
  }
  line_height_ = 0;
}

void PrinterText::EndPage() {
  printer_.NewPage();
  x_ = y_ = 0;
  line_height_ = 0;
}

}  // namespace qpl
