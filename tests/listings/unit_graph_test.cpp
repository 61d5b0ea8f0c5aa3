// The unit graph as the canvas draws it, on the project whose uses are known by
// construction (support/xref_fixture.h): a box per unit, the units of the cycle
// framed twice, an arrow per pair of units in the style of its use.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/xref_fixture.h"

namespace qpl::test {
namespace {

struct Rect {
  int left, top, right, bottom;
};

TEST(UnitGraph, DrawsABoxPerUnitAndAnArrowPerUseInItsStyle) {
  TempDir dir;
  WorkingFolder folder;
  for (const XrefFixtureFile& f : kXrefProject) dir.Write(f.name, f.text);
  FormFixture f;
  f.open_dialog.change_folder = true;
  f.form->CrossReference = true;
  f.Print(dir / "Demo.dpr");
  ASSERT_EQ(f.form->Edit1.Text, "Done!");

  // The graph's page: from its header to the end of its document.
  std::istringstream trace(f.printer.trace());
  std::vector<std::string> page;
  bool in_graph = false;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("[UNIT PAGE 1 OF 1] [UNIT GRAPH") != std::string::npos) in_graph = true;
    if (in_graph && line == "enddoc") break;
    if (in_graph) page.push_back(line);
  }
  ASSERT_FALSE(page.empty());

  std::vector<Rect> rects;
  std::set<std::string> styles;
  std::map<std::string, std::pair<int, int>> labels;
  for (const std::string& line : page) {
    Rect r{};
    if (std::sscanf(line.c_str(), "rect %d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4)
      rects.push_back(r);
    int x1, y1, x2, y2;
    char style[32] = "";
    const int n = std::sscanf(line.c_str(), "line %d,%d,%d,%d %31s", &x1, &y1, &x2, &y2, style);
    if (n >= 4) styles.insert(n == 5 ? style : "solid");
    int x, y;
    char text[64];
    if (std::sscanf(line.c_str(), "text %d,%d \"%63[^\"]\"", &x, &y, text) == 3)
      labels[text] = {x, y};
  }
  // The frame of the page, a box per unit, a second frame for Main and Tools,
  // which use each other.
  ASSERT_EQ(rects.size(), 1u + 4u + 2u);
  // Interface uses solid, Main's use of Util (implementation only) dashed, the
  // cycle's thick: Main uses Tools in its interface, Tools uses Main in its
  // implementation.
  EXPECT_EQ(styles, (std::set<std::string>{"solid", "dashed", "bold", "bold,dashed"}));
  // Each unit's name is drawn once, inside a box of its own.
  for (const char* name : {"Demo", "Main", "Tools", "Util"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(labels.count(name));
    const auto [x, y] = labels[name];
    int boxes = 0;
    for (std::size_t i = 1; i < rects.size(); ++i)
      if (x > rects[i].left && x < rects[i].right && y > rects[i].top && y < rects[i].bottom)
        ++boxes;
    EXPECT_GE(boxes, 1);
  }
}

}  // namespace
}  // namespace qpl::test
