#pragma once
// Laying out a directed graph of boxes with Graphviz's layered layout (dot):
// where each box goes and the path of each arrow, in device units of the
// 300 dpi page (canvas.h), origin at the top left corner of the drawing, y
// growing downwards. Nothing is drawn here.

#include <vector>

namespace qpl {

struct GraphBox {
  int width = 0, height = 0;  // device units
};

struct GraphArrow {
  int from = 0, to = 0;  // indexes of the boxes
};

struct GraphPoint {
  int x = 0, y = 0;
};

struct GraphLayout {
  int width = 0, height = 0;  // the whole drawing
  struct Place {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  std::vector<Place> boxes;  // by box
  // By arrow: a polyline from the border of its first box to the tip of its head
  // at the border of the second; empty for an arrow the layout left out (from a
  // box to itself).
  std::vector<std::vector<GraphPoint>> arrows;
};

// The layout of the boxes and arrows. When the layout library cannot be used,
// the boxes are set out in rows and the arrows go straight from box to box.
// The arrows point down the drawing, or to its right when left_to_right.
GraphLayout LayOutGraph(const std::vector<GraphBox>& boxes, const std::vector<GraphArrow>& arrows,
                        bool left_to_right = false);

}  // namespace qpl
