#pragma once
// Breaking a line too wide for the text area into printed lines (boxed mode).
//
// The breaker sees a line as its glyphs, each with the widest advance it may be
// drawn with, so that what it plans fits whatever style the renderer then gives
// each character. A tab moves to the next stop. A printed line that would pass
// the limit ends before the glyph that passes it, after the last blank on it when
// that blank follows other glyphs and lies in its right half, else before that
// glyph; a printed line holds one glyph at least. The continuations start at the line's own
// indentation (the width of its leading blanks and tabs), or at a small fixed one when that is more
// than half the limit.

#include <array>
#include <string_view>
#include <vector>

namespace qpl {

struct WrapGlyph {
  int position = 0;  // where the glyph starts in its line (1-based, as CharIndex)
  int width = 0;     // device units
  bool tab = false;
  bool blank = false;
};

struct WrapPlan {
  // The positions of the glyphs that start each continuation, in order; empty
  // when the line fits.
  std::vector<int> starts;
  int indent = 0;  // where the continuations start, from the text's left edge
};

// limit: the width of the text area; tab_stop: the distance between tab stops;
// fixed_indent: the indentation of the continuations of a deeply indented line.
WrapPlan BreakLine(const std::vector<WrapGlyph>& glyphs, int limit, int tab_stop, int fixed_indent);
// The same for a line whose every byte is a glyph of its own (at the byte's
// position), as wide as width says; a tab byte is a tab and a space a blank.
WrapPlan BreakBytes(std::string_view text, const std::array<int, 256>& width, int limit,
                    int tab_stop, int fixed_indent);

// The pen's position after a tab at pen: the next stop more than one unit
// further on, as the text channel moves (a tab one unit before a stop goes to
// the one after it).
inline int NextStop(int pen, int tab_stop) {
  const int stop = tab_stop > 0 ? tab_stop : 1;
  return (pen + stop + 1) / stop * stop;
}

}  // namespace qpl
