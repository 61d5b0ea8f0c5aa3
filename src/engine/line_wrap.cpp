#include "engine/line_wrap.h"

#include <cstddef>

namespace qpl {
namespace {

// The glyphs of a line whose every byte is a glyph of its own, each as wide as
// the table says.
class ByteGlyphs {
 public:
  ByteGlyphs(std::string_view text, const std::array<int, 256>& width)
      : text_(text), width_(width) {}
  std::size_t size() const { return text_.size(); }
  WrapGlyph operator[](std::size_t i) const {
    const auto b = static_cast<unsigned char>(text_[i]);
    return {static_cast<int>(i) + 1, width_[b], b == '\t', b == ' '};
  }

 private:
  std::string_view text_;
  const std::array<int, 256>& width_;
};

template <class Glyphs>
WrapPlan Break(const Glyphs& glyphs, int limit, int tab_stop, int fixed_indent) {
  WrapPlan plan;
  auto advance = [&](int pen, const WrapGlyph& g) {
    return g.tab ? NextStop(pen, tab_stop) : pen + g.width;
  };
  int indent = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const WrapGlyph g = glyphs[i];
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
    const WrapGlyph g = glyphs[i];
    int next = advance(pen, g);
    while (next > limit && i > first) {
      // Break after the last blank when it leaves the line at least half full.
      const std::size_t start = after_blank > first && blank_pen >= limit / 2 ? after_blank : i;
      plan.starts.push_back(glyphs[start].position);
      first = start;
      after_blank = 0;
      pen = plan.indent;
      content = false;
      for (std::size_t k = start; k < i; ++k) {
        const WrapGlyph h = glyphs[k];
        pen = advance(pen, h);
        if (!h.blank && !h.tab) {
          content = true;
        } else if (content) {
          after_blank = k + 1;
          blank_pen = pen;
        }
      }
      next = advance(pen, g);
    }
    pen = next;
    if (g.blank || g.tab) {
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

}  // namespace

WrapPlan BreakLine(const std::vector<WrapGlyph>& glyphs, int limit, int tab_stop,
                   int fixed_indent) {
  return Break(glyphs, limit, tab_stop, fixed_indent);
}

WrapPlan BreakBytes(std::string_view text, const std::array<int, 256>& width, int limit,
                    int tab_stop, int fixed_indent) {
  return Break(ByteGlyphs(text, width), limit, tab_stop, fixed_indent);
}

}  // namespace qpl
