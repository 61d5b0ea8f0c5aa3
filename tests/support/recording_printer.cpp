/*
 * Measures text by plain arithmetic on the font size and keeps a print run as lines that tests can
 * compare. The constructor hands the canvas the printer's own stream for its trace, while
 * bookmark, anchor and link calls are formatted straight into navigation, placed by the document
 * and page counters that DoBeginDoc and DoNewPage move on. The query methods split the trace again
 * on each call, so they see whatever has been recorded so far.
 */
#include "support/recording_printer.h"

#include "host/errors.h"

namespace qpl::test {

int RecordingCanvas::TextWidth(std::string_view s) {
  if (forced_width >= 0) return forced_width;
  int per = GetFont().size * 2 + ((FontStyle() & fsBold) ? 1 : 0);
  int kerned = 0;
  // The search resumes one character on, so each pair counts: at 10 pt plain with kerning -3,
  // "AVAV" measures 4 * 20 - 6 = 74.
  for (std::size_t at = s.find("AV"); at != std::string_view::npos; at = s.find("AV", at + 1))
    kerned += kerning;
  if (Encoding() == TextEncoding::Utf8) {
    int n = 0;
    // UTF-8 continuation bytes (10xxxxxx) add no width, so a two-byte letter is as wide as an
    // ASCII one.
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++n;
    return n * per + kerned;
  }
  return static_cast<int>(s.size()) * per + kerned;
}

int RecordingCanvas::TextHeight(std::string_view) { return GetFont().size * 4 + 2; }

int RecordingCanvas::AverageCharWidth() { return GetFont().size * 2; }

RecordingPrinter::RecordingPrinter() { canvas_.SetTrace(&out_); }

void RecordingPrinter::DoBeginDoc() {
  // Thrown before the counters move, so a failed start does not count as a document.
  if (fail_begin) throw EInOutError("Printer not available");
  ++documents;
  page_ = 1;
}

std::string RecordingPrinter::Place() const {
  return std::to_string(documents) + "/" + std::to_string(page_);
}

void RecordingPrinter::DescribeCommand(const CommandInfo& info) {
  std::string line = "command ";
  AppendQuoted(line, info.title);
  line += ' ';
  AppendQuoted(line, info.subject);
  line += ' ';
  AppendQuoted(line, info.creator);
  line += ' ' + std::to_string(static_cast<long long>(info.created.value_or(0)));
  navigation.push_back(line);
}

void RecordingPrinter::DescribeDocument(DocumentKind kind, std::string_view title) {
  // Indexed by the enumerator's value: the order must follow DocumentKind, and a new kind needs
  // its entry here.
  static const char* const kKinds[] = {"project", "unit", "text", "summary", "form", "table"};
  std::string line =
      "document " + std::to_string(documents) + " " + kKinds[static_cast<int>(kind)] + " ";
  AppendQuoted(line, title);
  navigation.push_back(line);
}

void RecordingPrinter::AddHeading(std::string_view title, int y, std::string_view anchor) {
  std::string line = "heading " + Place() + " " + std::to_string(y) + " ";
  AppendQuoted(line, title);
  line += ' ';
  AppendQuoted(line, anchor);
  navigation.push_back(line);
}

void RecordingPrinter::AddAnchor(std::string_view anchor, int y) {
  std::string line = "anchor " + Place() + " " + std::to_string(y) + " ";
  AppendQuoted(line, anchor);
  navigation.push_back(line);
}

void RecordingPrinter::AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
  std::string line = "link " + Place() + " " + std::to_string(left) + "," + std::to_string(top) +
                     "," + std::to_string(right) + "," + std::to_string(bottom) + " ";
  AppendQuoted(line, anchor);
  navigation.push_back(line);
}

std::string RecordingPrinter::DrawnAt(std::string_view s, int n) const {
  std::string quoted;
  AppendQuoted(quoted, s);
  quoted.pop_back();  // a text that starts with s
  // Counted from the trace itself, so after ClearTrace the numbering starts again here, while
  // documents keeps its count.
  int document = 0;
  std::string page;
  for (const auto& l : lines()) {
    if (l == "begindoc") ++document;
    if (l.rfind("page ", 0) == 0) page = l.substr(5);
    const bool drawn = l.rfind("text ", 0) == 0 || l.rfind("channel ", 0) == 0;
    // The second blank ends the coordinates: in `text 300,156 "Run"` the y, 156, lies between the
    // comma and that blank.
    const std::size_t blank = l.find(' ', l.find(' ') + 1);
    if (!drawn || blank == std::string::npos || l.compare(blank + 1, quoted.size(), quoted) != 0)
      continue;
    // n counts down over the matches, so 0 takes the first one and 1 skips it.
    if (n-- > 0) continue;
    const std::size_t comma = l.find(',');
    return std::to_string(document) + "/" + page + " " + l.substr(comma + 1, blank - comma - 1);
  }
  return "";
}

std::vector<std::string> RecordingPrinter::Navigation(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& l : navigation)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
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
