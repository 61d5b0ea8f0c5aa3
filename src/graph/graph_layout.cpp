// The layered layout of Graphviz (libgvc, libcgraph). Boxes have the fixed size
// they are given, so that Graphviz never measures text: the caller measures it
// with the page's own fonts.

#include "graph/graph_layout.h"

#include <graphviz/gvc.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

namespace qpl {
namespace {

constexpr double kUnitsPerPoint = 300.0 / 72.0;

int ToUnits(double points) { return static_cast<int>(std::lround(points * kUnitsPerPoint)); }

// Written without the locale, as Graphviz reads it in the C locale (below).
std::string Inches(int units) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, units / 300.0, std::chars_format::fixed, 4);
  return std::string(buf, end.ptr);
}

// Graphviz reads and writes its numbers with the C library, in the locale of the
// thread: the C locale while a layout is made, whatever the program's.
class CLocale {
 public:
  CLocale() : c_(newlocale(LC_ALL_MASK, "C", nullptr)), old_(c_ ? uselocale(c_) : nullptr) {}
  ~CLocale() {
    if (!c_) return;
    uselocale(old_);
    freelocale(c_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  locale_t c_;
  locale_t old_;
};

// Rows of boxes and straight arrows: what is drawn when Graphviz cannot lay out.
GraphLayout RowsOfBoxes(const std::vector<GraphBox>& boxes, const std::vector<GraphArrow>& arrows) {
  GraphLayout out;
  const int per_row = std::max(1, static_cast<int>(std::ceil(std::sqrt(boxes.size()))));
  int widest = 0, highest = 0;
  for (const GraphBox& b : boxes) {
    widest = std::max(widest, b.width);
    highest = std::max(highest, b.height);
  }
  const int gap = 60;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const int col = static_cast<int>(i) % per_row, row = static_cast<int>(i) / per_row;
    const int left = col * (widest + gap), top = row * (highest + 3 * gap);
    out.boxes.push_back({left, top, left + boxes[i].width, top + boxes[i].height});
    out.width = std::max(out.width, left + boxes[i].width);
    out.height = std::max(out.height, top + boxes[i].height);
  }
  for (const GraphArrow& a : arrows) {
    std::vector<GraphPoint> path;
    if (a.from != a.to) {
      const GraphLayout::Place& f = out.boxes[static_cast<std::size_t>(a.from)];
      const GraphLayout::Place& t = out.boxes[static_cast<std::size_t>(a.to)];
      path.push_back({(f.left + f.right) / 2, f.bottom});
      path.push_back({(t.left + t.right) / 2, t.top});
    }
    out.arrows.push_back(std::move(path));
  }
  return out;
}

// Points of a cubic Bézier curve from p0 to p3, p0 left out.
void Flatten(const pointf& p0, const pointf& p1, const pointf& p2, const pointf& p3,
             std::vector<pointf>& out) {
  constexpr int kSteps = 8;
  for (int s = 1; s <= kSteps; ++s) {
    const double t = static_cast<double>(s) / kSteps, u = 1 - t;
    out.push_back(
        {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
         u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
  }
}

}  // namespace

GraphLayout LayOutGraph(const std::vector<GraphBox>& boxes, const std::vector<GraphArrow>& arrows,
                        bool left_to_right) {
  if (boxes.empty()) return {};
  // Graphviz keeps global state: one layout at a time, in one context for the
  // process (freeing a context leaves some of its plugins' memory behind).
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  const CLocale c_locale;
  static GVC_t* const gvc = gvContext();
  if (!gvc) return RowsOfBoxes(boxes, arrows);
  char graph_name[] = "units";
  Agraph_t* g = agopen(graph_name, Agdirected, nullptr);
  agattr(g, AGRAPH, const_cast<char*>("nodesep"), const_cast<char*>("0.15"));
  agattr(g, AGRAPH, const_cast<char*>("ranksep"), const_cast<char*>("0.4"));
  agattr(g, AGRAPH, const_cast<char*>("rankdir"), const_cast<char*>(left_to_right ? "LR" : "TB"));
  agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("box"));
  agattr(g, AGNODE, const_cast<char*>("fixedsize"), const_cast<char*>("true"));
  agattr(g, AGNODE, const_cast<char*>("label"), const_cast<char*>(""));
  agattr(g, AGNODE, const_cast<char*>("width"), const_cast<char*>("1"));
  agattr(g, AGNODE, const_cast<char*>("height"), const_cast<char*>("0.5"));
  std::vector<Agnode_t*> nodes;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // The character put in front, not a text: GCC 12 takes a literal added in
    // front of a string for an overlapping copy (-Wrestrict), wrongly.
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'n');
    Agnode_t* n = agnode(g, name.data(), 1);
    std::string w = Inches(boxes[i].width), h = Inches(boxes[i].height);
    agset(n, const_cast<char*>("width"), w.data());
    agset(n, const_cast<char*>("height"), h.data());
    nodes.push_back(n);
  }
  std::vector<Agedge_t*> edges;
  for (const GraphArrow& a : arrows) {
    if (a.from == a.to) {
      edges.push_back(nullptr);
      continue;
    }
    std::string name = std::to_string(edges.size());
    name.insert(name.begin(), 'e');
    edges.push_back(agedge(g, nodes[static_cast<std::size_t>(a.from)],
                           nodes[static_cast<std::size_t>(a.to)], name.data(), 1));
  }
  if (gvLayout(gvc, g, "dot") != 0) {
    agclose(g);
    return RowsOfBoxes(boxes, arrows);
  }
  GraphLayout out;
  const boxf bb = GD_bb(g);
  out.width = ToUnits(bb.UR.x - bb.LL.x);
  out.height = ToUnits(bb.UR.y - bb.LL.y);
  auto x_of = [&](double x) { return ToUnits(x - bb.LL.x); };
  auto y_of = [&](double y) { return ToUnits(bb.UR.y - y); };
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const pointf c = ND_coord(nodes[i]);
    const int cx = x_of(c.x), cy = y_of(c.y);
    out.boxes.push_back({cx - boxes[i].width / 2, cy - boxes[i].height / 2,
                         cx - boxes[i].width / 2 + boxes[i].width,
                         cy - boxes[i].height / 2 + boxes[i].height});
  }
  for (Agedge_t* e : edges) {
    std::vector<GraphPoint> path;
    const splines* spl = e ? ED_spl(e) : nullptr;
    if (spl && spl->size > 0) {
      const bezier& bz = spl->list[0];
      std::vector<pointf> points;
      if (bz.sflag) points.push_back(bz.sp);
      if (bz.size > 0) points.push_back(bz.list[0]);
      for (int k = 0; k + 3 < bz.size; k += 3)
        Flatten(bz.list[k], bz.list[k + 1], bz.list[k + 2], bz.list[k + 3], points);
      if (bz.eflag) points.push_back(bz.ep);
      for (const pointf& p : points) path.push_back({x_of(p.x), y_of(p.y)});
    }
    out.arrows.push_back(std::move(path));
  }
  gvFreeLayout(gvc, g);
  agclose(g);
  return out;
}

}  // namespace qpl
