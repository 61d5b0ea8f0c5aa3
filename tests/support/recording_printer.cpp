#include "support/recording_printer.h"

#include "platform/errors.h"

namespace qpl::test {

int RecordingCanvas::TextWidth(std::string_view s) {
  if (forced_width >= 0) return forced_width;
  int per = GetFont().size * 2 + ((FontStyle() & fsBold) ? 1 : 0);
  if (Encoding() == TextEncoding::Utf8) {
    int n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++n;
    return n * per;
  }
  return static_cast<int>(s.size()) * per;
}

int RecordingCanvas::TextHeight(std::string_view) { return GetFont().size * 4 + 2; }

int RecordingCanvas::AverageCharWidth() { return GetFont().size * 2; }

RecordingPrinter::RecordingPrinter() { canvas_.SetTrace(&out_); }

void RecordingPrinter::DoBeginDoc() {
  if (fail_begin) throw EInOutError("Printer not available");
  ++documents;
}

std::vector<std::string> RecordingPrinter::lines() const {
  std::vector<std::string> out;
  std::istringstream in(out_.str());
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

std::vector<std::string> RecordingPrinter::Grep(std::string_view prefix) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

}  // namespace qpl::test
