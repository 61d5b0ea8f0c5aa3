/*
 * Drawing calls and page events pass through non-virtual methods that write a trace line when a
 * stream is set, then hand the work to the Do* overrides. Font lines are written lazily, just
 * before a drawing line, by comparing the current font with the last one traced. The printer
 * writes its page events through its canvas, so both share one stream and keep call order.
 */
#include "printing/canvas.h"

#include <atomic>
#include <cstdio>

#include "host/utf8.h"

namespace qpl {

TextEncoding HostTextEncoding(std::string_view text, TextEncoding otherwise) {
  // ASCII reads the same either way: the encoding in force stays.
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  // An empty text counts as ASCII and also gives otherwise.
  return !ascii && utf8::IsValid(text) ? TextEncoding::Utf8 : otherwise;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  // Unsigned, so that a byte such as 0xE9 compares as 233 and prints as \xE9; a negative char
  // would be sign-extended.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  out += '"';
}

std::string FontTraceLine(const Font& f) {
  std::string line = "font ";
  AppendQuoted(line, f.name);
  line += ' ';
  line += std::to_string(f.size);
  // The first style follows a space and later ones a comma: bold with underline gives
  // "bold,underline".
  const char* sep = " ";
  if (f.style & fsBold) {
    line += sep;
    line += "bold";
    sep = ",";
  }
  if (f.style & fsItalic) {
    line += sep;
    line += "italic";
    sep = ",";
  }
  if (f.style & fsUnderline) {
    line += sep;
    line += "underline";
  }
  return line;
}

std::uint64_t Canvas::NextFontSerial() {
  // Each thread takes serials from a block of its own, so that canvases on
  // several threads changing fonts run by run do not contend for one counter.
  constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;
  static std::atomic<std::uint64_t> blocks{0};
  thread_local std::uint64_t next = 0, end = 0;
  // Both start at 0, so a thread's first call takes a block. Block 0 yields 1 to 65535, block 1
  // starts at 65537; 0 is never given. Relaxed order is enough because only uniqueness matters.
  if (next == end) {
    next = blocks.fetch_add(1, std::memory_order_relaxed) * kBlock + 1;
    end = next + kBlock - 1;
  }
  return next++;
}

void Canvas::TraceLine(std::string_view line) {
  if (trace_) {
    trace_->write(line.data(), static_cast<std::streamsize>(line.size()));
    trace_->put('\n');
  }
}

void Canvas::TraceFont() {
  if (!traced_valid_ || !(traced_ == font_)) {
    TraceLine(FontTraceLine(font_));
    traced_ = font_;
    traced_valid_ = true;
  }
}

static std::string PositionedLine(const char* what, int x, int y, std::string_view s) {
  std::string line = what;
  line += ' ';
  line += std::to_string(x);
  line += ',';
  line += std::to_string(y);
  line += ' ';
  AppendQuoted(line, s);
  return line;
}

void Canvas::TracePositioned(const char* what, int x, int y, std::string_view s) {
  TraceFont();
  TraceLine(PositionedLine(what, x, y, s));
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
  if (trace_) {
    TraceFont();
    TraceLine("rect " + std::to_string(left) + "," + std::to_string(top) + "," +
              std::to_string(right) + "," + std::to_string(bottom));
  }
  DoRectangle(left, top, right, bottom);
}

void Canvas::Line(int x1, int y1, int x2, int y2, LineStyle style) {
  if (trace_) {
    TraceFont();
    TraceLine("line " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) +
              "," + std::to_string(y2) +
              (style == LineStyle::kDashed       ? " dashed"
               : style == LineStyle::kBold       ? " bold"
               : style == LineStyle::kBoldDashed ? " bold,dashed"
                                                 : ""));
  }
  DoLine(x1, y1, x2, y2, style);
}

void Printer::TracePageEvent(std::string_view line) {
  if (TracesPageEvents()) GetCanvas().TraceLine(line);
}

void Printer::StartPageTrace() {
  if (!TracesPageEvents()) return;
  Canvas& c = GetCanvas();
  // Must precede the page's first drawing call, or an unchanged font would not be restated.
  c.ForgetTracedFont();
  c.TraceLine("page " + std::to_string(page_));
}

void Printer::BeginDoc() {
  // Runs first: if it throws, printing_ stays as it was and nothing is traced.
  DoBeginDoc();
  printing_ = true;
  page_ = 1;
  TracePageEvent("begindoc");
  StartPageTrace();
}

void Printer::NewPage() {
  DoNewPage();
  ++page_;
  TracePageEvent("newpage");
  StartPageTrace();
}

void Printer::EndDoc() {
  // Cleared before DoEndDoc, so after a failure there Abort returns without calling DoAbort.
  printing_ = false;
  DoEndDoc();
  TracePageEvent("enddoc");
}

void Printer::Abort() {
  if (!printing_) return;
  printing_ = false;
  // Traced before DoAbort, so the line stands even if that throws.
  TracePageEvent("abort");
  DoAbort();
}

}  // namespace qpl
