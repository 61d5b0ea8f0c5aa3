// The layered layout of boxes and arrows: sizes kept, no two boxes on top of
// each other, every arrow from its first box's border to its second's, pointing
// down the drawing or across it.

#include "graph/graph_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace qpl {
namespace {

// How far a point lies outside a box (0 on or inside its border).
int Distance(const GraphPoint& p, const GraphLayout::Place& b) {
  const int dx = p.x < b.left ? b.left - p.x : p.x > b.right ? p.x - b.right : 0;
  const int dy = p.y < b.top ? b.top - p.y : p.y > b.bottom ? p.y - b.bottom : 0;
  return dx > dy ? dx : dy;
}

TEST(GraphLayout, BoxesKeepTheirSizeAndArrowsJoinTheirBoxes) {
  const std::vector<GraphBox> boxes = {{300, 64}, {200, 64}, {420, 80}, {150, 64}};
  // A chain, a shortcut and a cycle back to the top; an arrow to itself is left out.
  const std::vector<GraphArrow> arrows = {{0, 1}, {1, 2}, {0, 2}, {2, 0}, {3, 3}, {1, 3}};
  for (const bool across : {false, true}) {
    SCOPED_TRACE(across ? "left to right" : "top to bottom");
    const GraphLayout g = LayOutGraph(boxes, arrows, across);
    ASSERT_EQ(g.boxes.size(), boxes.size());
    ASSERT_EQ(g.arrows.size(), arrows.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const GraphLayout::Place& b = g.boxes[i];
      EXPECT_EQ(b.right - b.left, boxes[i].width);
      EXPECT_EQ(b.bottom - b.top, boxes[i].height);
      EXPECT_GE(b.left, -2);
      EXPECT_GE(b.top, -2);
      EXPECT_LE(b.right, g.width + 2);
      EXPECT_LE(b.bottom, g.height + 2);
      for (std::size_t k = 0; k < i; ++k) {
        const GraphLayout::Place& o = g.boxes[k];
        EXPECT_TRUE(b.right <= o.left || o.right <= b.left || b.bottom <= o.top ||
                    o.bottom <= b.top)
            << i << " overlaps " << k;
      }
    }
    for (std::size_t a = 0; a < arrows.size(); ++a) {
      SCOPED_TRACE(a);
      const auto& path = g.arrows[a];
      if (arrows[a].from == arrows[a].to) {
        EXPECT_TRUE(path.empty());
        continue;
      }
      ASSERT_GE(path.size(), 2u);
      const auto& from = g.boxes[static_cast<std::size_t>(arrows[a].from)];
      const auto& to = g.boxes[static_cast<std::size_t>(arrows[a].to)];
      EXPECT_LE(Distance(path.front(), from), 12);
      EXPECT_LE(Distance(path.back(), to), 12);
    }
    // The chain's arrow points down, or across.
    const auto& top = g.boxes[0];
    const auto& next = g.boxes[1];
    if (across)
      EXPECT_GE(next.left, top.right);
    else
      EXPECT_GE(next.top, top.bottom);
  }
}

TEST(GraphLayout, NoBoxesNoDrawing) {
  const GraphLayout g = LayOutGraph({}, {});
  EXPECT_EQ(g.width, 0);
  EXPECT_TRUE(g.boxes.empty());
}

}  // namespace
}  // namespace qpl
