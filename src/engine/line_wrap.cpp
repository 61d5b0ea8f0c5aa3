#include "engine/line_wrap.h"

#include <cstddef>

namespace qpl {

WrapPlan BreakLine(const std::vector<WrapGlyph>& glyphs, int limit, int tab_stop,
                   int fixed_indent) {
  WrapPlan plan;
  auto advance = [&](int pen, const WrapGlyph& g) {
    return g.tab ? NextStop(pen, tab_stop) : pen + g.width;
  };
  int indent = 0;
  for (const WrapGlyph& g : glyphs) {
    if (!g.tab && !g.blank) break;
    indent = advance(indent, g);
  }
  plan.indent = indent > limit / 2 ? fixed_indent : indent;

  std::size_t first = 0;        // the first glyph of the printed line
  std::size_t after_blank = 0;  // the glyph after the last blank of it; 0: none
  int blank_pen = 0;            // where that glyph starts
  int pen = 0;
  bool content = false;  // whether the printed line holds more than blanks
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    int next = advance(pen, glyphs[i]);
    while (next > limit && i > first) {
      // Break after the last blank when it leaves the line at least half full.
      const std::size_t start = after_blank > first && blank_pen >= limit / 2 ? after_blank : i;
      plan.starts.push_back(glyphs[start].position);
      first = start;
      after_blank = 0;
      pen = plan.indent;
      content = false;
      for (std::size_t k = start; k < i; ++k) {
        pen = advance(pen, glyphs[k]);
        if (!glyphs[k].blank && !glyphs[k].tab) {
          content = true;
        } else if (content) {
          after_blank = k + 1;
          blank_pen = pen;
        }
      }
      next = advance(pen, glyphs[i]);
    }
    pen = next;
    if (glyphs[i].blank || glyphs[i].tab) {
      if (content) {
        after_blank = i + 1;
        blank_pen = pen;
      }
    } else {
      content = true;
    }
  }
  return plan;
}

}  // namespace qpl
