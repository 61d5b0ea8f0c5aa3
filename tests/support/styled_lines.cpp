/*
 * Reads a recorded trace back into lines of text with a style code beside each byte. StyledBody
 * goes through the trace once, carrying the style of the latest font line and the y of the latest
 * run it kept; TraceText and TraceFontStyles take the single lines apart.
 */
#include "support/styled_lines.h"

#include <cstdlib>

#include "engine/listing_state.h"

namespace qpl::test {
namespace {

// Bold wins over italic: bold italic gives 'B', and with underline 'b'.
char StyleCode(TFontStyles s) {
  const bool bold = s & fsBold;
  const bool italic = s & fsItalic;
  if (s & fsUnderline) return bold ? 'b' : italic ? 'i' : 'U';
  return bold ? 'B' : italic ? 'I' : '.';
}

}  // namespace

std::string TraceText(const std::string& line) {
  std::string out;
  std::size_t i = line.find('"');
  if (i == std::string::npos) return out;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    ++i;
    // \x41 becomes the letter A; after any other escape the character itself is kept, so \" gives
    // a quote.
    if (line[i] == 'x' && i + 2 < line.size()) {
      out += static_cast<char>(std::strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

TFontStyles TraceFontStyles(const std::string& font_line) {
  // font "Name" 10 bold,italic,underline
  const std::size_t close = font_line.find('"', 6);
  // Only the part after the face is searched, so a face with "bold" in its name does not count as
  // bold. The search for its closing quote starts at 6, just past the opening one.
  const std::string styles = close == std::string::npos ? "" : font_line.substr(close);
  TFontStyles s = 0;
  if (styles.find("bold") != std::string::npos) s |= fsBold;
  if (styles.find("italic") != std::string::npos) s |= fsItalic;
  if (styles.find("underline") != std::string::npos) s |= fsUnderline;
  return s;
}

std::vector<StyledLine> StyledBody(const RecordingPrinter& printer) {
  std::vector<StyledLine> out;
  char style = '.';
  bool courier = false;
  // Starts true so that the first kept run adds an element before out.back() is used.
  bool new_line = true;
  int last_y = 0;
  for (const std::string& l : printer.lines()) {
    if (l.rfind("font ", 0) == 0) {
      style = StyleCode(TraceFontStyles(l));
      courier = l.rfind("font \"Courier\"", 0) == 0;
      continue;
    }
    if (l.rfind("page ", 0) == 0) {
      new_line = true;
      continue;
    }
    const bool text = l.rfind("text ", 0) == 0;
    const bool channel = l.rfind("channel ", 0) == 0;
    if (!text && !channel) continue;
    const std::size_t at = l.find(' ');
    const int x = std::atoi(l.c_str() + at + 1);
    const int y = std::atoi(l.c_str() + l.find(',') + 1);
    // Skipped runs leave last_y alone, so a line number between two runs of one line does not
    // split it.
    if (text && (x < BodyLeft - 5 || y <= PageFrame.top || y >= PageFrame.bottom)) continue;
    if (channel && courier) continue;
    if (new_line || y != last_y) out.push_back({});
    new_line = false;
    last_y = y;
    const std::string s = TraceText(l);
    out.back().text += s;
    // One code per byte keeps both strings equally long; a two-byte UTF-8 letter gets two codes.
    out.back().styles += std::string(s.size(), style);
  }
  return out;
}

}  // namespace qpl::test
