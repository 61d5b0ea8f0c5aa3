#pragma once
// The body text of a recorded trace, line by line, with the style each character
// was drawn in: what a reader sees on paper, without coordinates.
//
// Body text is what the renderer draws: in boxed mode the TextOut calls inside the
// frame right of the line numbers, in channel mode the channel's runs outside the
// Courier number field. A new line starts where the y coordinate changes or a page
// begins. Style codes, one per character: '.' plain, 'B' bold, 'I' italic,
// 'U' underlined, 'b' bold and underlined, 'i' italic and underlined.

#include <ostream>
#include <string>
#include <vector>

#include "support/recording_printer.h"

namespace qpl::test {

struct StyledLine {
  std::string text;
  std::string styles;
  bool operator==(const StyledLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const StyledLine& l) {
  return os << '{' << '"' << l.text << "\", \"" << l.styles << "\"}";
}

std::vector<StyledLine> StyledBody(const RecordingPrinter& printer);

// The first quoted string of a trace line, its escapes undone: the text of a
// "text" or "channel" line, the face of a "font" line.
std::string TraceText(const std::string& line);

// The styles a "font" trace line names.
TFontStyles TraceFontStyles(const std::string& font_line);

}  // namespace qpl::test
