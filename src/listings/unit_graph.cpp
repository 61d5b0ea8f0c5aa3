// The unit graph: the project's units as boxes, each use of one unit by another
// as an arrow, laid out by Graphviz and drawn as lines, rectangles and text.
// An interface part's use is a solid arrow, an implementation part's only a
// dashed one; the units of a cycle of uses have a double frame and the arrows
// between them are thick. Each box links to its unit's listing.
//
// A graph larger than a page is scaled down to fit, but not below kSmallest of
// its size, so that its names stay legible; a graph that is larger still is cut
// into pages, each showing the boxes whose centres lie in its part, whole.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "listings/project_index.h"

namespace qpl {
namespace {

constexpr int kFontSize = 9;
constexpr int kBoxHeight = 64;
constexpr int kBoxPadding = 40;
constexpr double kSmallest = 0.6;
constexpr double kLargest = 1.6;
// From this many units on, the top-to-bottom layout is seldom the one taken.
constexpr std::size_t kManyUnits = 40;

// The part of the page the drawing takes: inside the frame, below the title
// and above the legend.
constexpr int kAreaLeft = PageFrame.left + 30;
constexpr int kAreaRight = PageFrame.right - 30;
constexpr int kAreaTop = 180;
constexpr int kAreaBottom = 2940;
constexpr int kLegendY = 2990;

// The parts of the units' strongly connected components of more than one unit.
std::vector<int> Components(std::size_t units, const std::vector<xref::UnitEdge>& edges) {
  std::vector<std::vector<int>> out(units);
  for (const xref::UnitEdge& e : edges) out[static_cast<std::size_t>(e.from)].push_back(e.to);
  std::vector<int> index(units, -1), low(units, 0), component(units, -1);
  std::vector<bool> on_stack(units, false);
  std::vector<int> stack;
  int counter = 0, components = 0;
  // Tarjan's algorithm, iterative: a project may have hundreds of units in a chain.
  for (std::size_t root = 0; root < units; ++root) {
    if (index[root] >= 0) continue;
    std::vector<std::pair<int, std::size_t>> work{{static_cast<int>(root), 0}};
    while (!work.empty()) {
      auto& [v, next] = work.back();
      const auto vi = static_cast<std::size_t>(v);
      if (next == 0 && index[vi] < 0) {
        index[vi] = low[vi] = counter++;
        stack.push_back(v);
        on_stack[vi] = true;
      }
      if (next < out[vi].size()) {
        const int w = out[vi][next++];
        const auto wi = static_cast<std::size_t>(w);
        if (index[wi] < 0) {
          work.push_back({w, 0});
        } else if (on_stack[wi]) {
          low[vi] = std::min(low[vi], index[wi]);
        }
        continue;
      }
      if (low[vi] == index[vi]) {
        int w = -1;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[static_cast<std::size_t>(w)] = false;
          component[static_cast<std::size_t>(w)] = components;
        } while (w != v);
        ++components;
      }
      const int done = v;
      work.pop_back();
      if (!work.empty()) {
        const auto parent = static_cast<std::size_t>(work.back().first);
        low[parent] = std::min(low[parent], low[static_cast<std::size_t>(done)]);
      }
    }
  }
  return component;
}

// Clips the segment a-b to the rectangle (Liang-Barsky); false when none of it is inside.
bool Clip(double& x0, double& y0, double& x1, double& y1, double left, double top, double right,
          double bottom) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

struct Fitted {
  GraphLayout layout;  // scaled
  std::vector<Listings::ProjectIndex::GraphPage> pages;
  int font = kFontSize;
};

// Scales a layout to fit one page, but never below kSmallest (a small graph
// grows up to kLargest), and cuts it into the parts of the pages it takes.
// Parts that hold no box are left out.
Fitted FitToPages(GraphLayout layout) {
  const int area_w = kAreaRight - kAreaLeft, area_h = kAreaBottom - kAreaTop;
  double scale = 1.0;
  if (layout.width > 0 && layout.height > 0)
    scale = std::min({kLargest, static_cast<double>(area_w) / layout.width,
                      static_cast<double>(area_h) / layout.height});
  scale = std::max(scale, kSmallest);
  Fitted out;
  out.font = std::max(5, static_cast<int>(std::floor(kFontSize * scale)));
  auto s = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  for (GraphLayout::Place& p : layout.boxes) {
    const int cx = s((p.left + p.right) / 2), cy = s((p.top + p.bottom) / 2);
    const int w = s(p.right - p.left), h = s(p.bottom - p.top);
    p = {cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
  }
  for (auto& path : layout.arrows)
    for (GraphPoint& pt : path) pt = {s(pt.x), s(pt.y)};
  layout.width = s(layout.width);
  layout.height = s(layout.height);

  // Room around each part for the boxes that reach out of it.
  int margin = 0;
  for (const GraphLayout::Place& p : layout.boxes)
    margin = std::max({margin, (p.right - p.left) / 2 + 4, (p.bottom - p.top) / 2 + 4});
  if (layout.width <= area_w && layout.height <= area_h) {
    out.pages.push_back({0, 0, layout.width, layout.height});
  } else {
    const int part_w = std::max(200, area_w - 2 * margin);
    const int part_h = std::max(200, area_h - 2 * margin);
    for (int top = 0; top < std::max(1, layout.height); top += part_h)
      for (int left = 0; left < std::max(1, layout.width); left += part_w) {
        const bool holds_a_box =
            std::any_of(layout.boxes.begin(), layout.boxes.end(), [&](const GraphLayout::Place& p) {
              const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
              return cx >= left && cx < left + part_w && cy >= top && cy < top + part_h;
            });
        if (holds_a_box) out.pages.push_back({left, top, left + part_w, top + part_h});
      }
  }
  out.layout = std::move(layout);
  return out;
}

// The parts that hold a box have the size FitToPages gives a graph too large
// for a page at kSmallest: the part of the page less the room around it for
// the boxes that reach out of it, which depends on the boxes alone.
struct PartSize {
  int width = 0, height = 0;
};
PartSize PartAtSmallest(const std::vector<GraphBox>& boxes) {
  auto s = [](int v) { return static_cast<int>(std::lround(v * kSmallest)); };
  int margin = 0;
  for (const GraphBox& b : boxes)
    margin = std::max({margin, s(b.width) / 2 + 4, s(b.height) / 2 + 4});
  return {std::max(200, kAreaRight - kAreaLeft - 2 * margin),
          std::max(200, kAreaBottom - kAreaTop - 2 * margin)};
}

// Graphviz's layered layout puts the boxes in the same ranks whichever way its
// arrows point: a rank is a column of the layout from left to right (its
// boxes share their centre's x) and a row of the one from top to bottom. In
// that row the boxes stand side by side at least the node separation apart
// (0.15 inch, 45 units; less a little for Graphviz's rounding to points and
// ours). So the widest rank alone tells how wide the top-to-bottom layout is
// at least, and how many parts its boxes take at least when that layout is
// too wide for a page: the pages it takes are never fewer.
std::size_t TopToBottomPagesAtLeast(const GraphLayout& across, const std::vector<GraphBox>& boxes) {
  constexpr int kSeparation = 45 - 12;
  std::vector<std::pair<int, int>> by_rank;  // centre x, box
  for (std::size_t b = 0; b < across.boxes.size() && b < boxes.size(); ++b)
    by_rank.emplace_back((across.boxes[b].left + across.boxes[b].right) / 2, static_cast<int>(b));
  std::sort(by_rank.begin(), by_rank.end());
  const PartSize part = PartAtSmallest(boxes);
  std::size_t pages = 1;
  for (std::size_t first = 0, next = 0; first < by_rank.size(); first = next) {
    long long row = 0;  // the rank's boxes side by side
    int narrowest = 1 << 30;
    for (next = first; next < by_rank.size() && by_rank[next].first == by_rank[first].first;
         ++next) {
      const int w = boxes[static_cast<std::size_t>(by_rank[next].second)].width;
      row += w + (next > first ? kSeparation : 0);
      narrowest = std::min(narrowest, w);
    }
    const auto count = static_cast<long long>(next - first);
    // Too wide for a page even at the smallest scale: the layout is drawn at
    // that scale, in parts.
    if (row * kSmallest <= kAreaRight - kAreaLeft + 4) continue;
    // Centres in a part's width: at most one for every step between them.
    const double step = (narrowest + kSeparation) * kSmallest - 2;
    const auto per_part = static_cast<long long>(std::floor((part.width - 1) / step)) + 1;
    pages = std::max(pages, static_cast<std::size_t>((count + per_part - 1) / per_part));
  }
  return pages;
}

std::string Label(const Listings::ProjectIndex& ix, std::size_t u) {
  return ix.scans[u].name.empty() ? ix.units[u].title : ix.scans[u].name;
}

}  // namespace

void Listings::ComposeUnitGraph() {
  ProjectIndex& ix = *project_index_;
  Canvas& c = canvas();
  c.SetFontName("Arial");
  c.SetFontSize(kFontSize);
  c.SetFontStyle(0);
  std::vector<GraphBox> boxes;
  for (std::size_t u = 0; u < ix.units.size(); ++u) {
    const std::string label = Label(ix, u);
    c.SetEncoding(HostTextEncoding(label, TextEncoding::Windows1252));
    boxes.push_back({c.TextWidth(label) + kBoxPadding, kBoxHeight});
  }
  c.SetEncoding(TextEncoding::Windows1252);
  c.SetFontName("Times New Roman");
  c.SetFontSize(10);
  std::vector<GraphArrow> arrows;
  for (const xref::UnitEdge& e : ix.edges) arrows.push_back({e.from, e.to});

  const std::vector<int> component = Components(ix.units.size(), ix.edges);
  std::vector<int> size(ix.units.size() + 1, 0);
  for (int k : component) ++size[static_cast<std::size_t>(k)];
  ix.in_cycle_unit.assign(ix.units.size(), false);
  for (std::size_t u = 0; u < ix.units.size(); ++u)
    ix.in_cycle_unit[u] = size[static_cast<std::size_t>(component[u])] > 1;
  ix.in_cycle_edge.clear();
  for (const xref::UnitEdge& e : ix.edges)
    ix.in_cycle_edge.push_back(component[static_cast<std::size_t>(e.from)] ==
                                   component[static_cast<std::size_t>(e.to)] &&
                               ix.in_cycle_unit[static_cast<std::size_t>(e.from)]);

  // Top to bottom, or left to right where that takes fewer pages: a project
  // whose units use few others each is wide and shallow. A graph of many units
  // is laid out left to right first: when the top-to-bottom layout cannot take
  // as few pages, it is not made at all.
  Fitted chosen;
  if (boxes.size() >= kManyUnits) {
    GraphLayout across = LayOutGraph(boxes, arrows, true);
    const std::size_t down_pages = TopToBottomPagesAtLeast(across, boxes);
    Fitted across_fitted = FitToPages(std::move(across));
    if (down_pages > across_fitted.pages.size()) {
      chosen = std::move(across_fitted);
    } else {
      chosen = FitToPages(LayOutGraph(boxes, arrows, false));
      if (chosen.pages.size() > 1 && across_fitted.pages.size() < chosen.pages.size())
        chosen = std::move(across_fitted);
    }
  } else {
    chosen = FitToPages(LayOutGraph(boxes, arrows, false));
    if (chosen.pages.size() > 1) {
      Fitted across = FitToPages(LayOutGraph(boxes, arrows, true));
      if (across.pages.size() < chosen.pages.size()) chosen = std::move(across);
    }
  }
  ix.graph = std::move(chosen.layout);
  ix.graph_pages = std::move(chosen.pages);
  ix.graph_font = chosen.font;
}

void Listings::PrintUnitGraph() {
  ProjectIndex& ix = *project_index_;
  const std::string title = "Unit graph";
  State.DisplayName = title;
  State.FileDateText = ix.date;
  State.Utf8Text = false;
  OpenPrintJob();
  printer().DescribeDocument(DocumentKind::Unit, title);
  NoteDocument(DocumentKind::Unit, title);
  ix.current = DocumentKind::Summary;
  State.LineCount = 0;
  State.PageCount = static_cast<int>(ix.graph_pages.size());
  State.UnitPage = 1;
  State.LineOnPage = 1;
  sink().ShowPageCount(State.PageCount);
  sink().ShowLineCount(0);
  Canvas& c = canvas();
  const GraphLayout& g = ix.graph;
  const bool one_page = ix.graph_pages.size() == 1;
  for (std::size_t n = 0; n < ix.graph_pages.size(); ++n) {
    if (n > 0) {
      StartNewPage();
      ++State.UnitPage;
    }
    PrintPageHeader();
    const ProjectIndex::GraphPage& part = ix.graph_pages[n];
    // The part's origin on the page: centred across it; a part of a larger
    // graph is centred down it too, with room for the boxes that reach out of it.
    const int dx = kAreaLeft + (kAreaRight - kAreaLeft - (part.right - part.left)) / 2;
    const int dy =
        one_page ? kAreaTop : kAreaTop + (kAreaBottom - kAreaTop - (part.bottom - part.top)) / 2;
    const int ox = dx - part.left, oy = dy - part.top;

    c.SetFontName("Times New Roman");
    c.SetFontSize(10);
    c.SetFontStyle(fsBold);
    std::string heading = "Unit graph of " + ix.units.front().title;
    if (!one_page)
      heading +=
          " (part " + std::to_string(n + 1) + " of " + std::to_string(ix.graph_pages.size()) + ")";
    c.SetEncoding(HostTextEncoding(heading, TextEncoding::Windows1252));
    c.TextOut(BodyLeft, State.PenY, heading);
    c.SetEncoding(TextEncoding::Windows1252);

    // What lies in this part: the arrows clipped to it and the room around it,
    // the boxes whose centres it holds.
    const double clip_left = one_page ? -1e9 : std::max(kAreaLeft, dx - 200) - ox;
    const double clip_right =
        one_page ? 1e9 : std::min(kAreaRight, dx + (part.right - part.left) + 200) - ox;
    const double clip_top = one_page ? -1e9 : std::max(kAreaTop, dy - 200) - oy;
    const double clip_bottom =
        one_page ? 1e9 : std::min(kAreaBottom, dy + (part.bottom - part.top) + 200) - oy;
    for (std::size_t a = 0; a < g.arrows.size(); ++a) {
      const auto& path = g.arrows[a];
      const xref::UnitEdge& e = ix.edges[a];
      const bool cycle = ix.in_cycle_edge[a];
      const LineStyle style = cycle ? (e.implementation ? LineStyle::kBoldDashed : LineStyle::kBold)
                                    : (e.implementation ? LineStyle::kDashed : LineStyle::kSolid);
      for (std::size_t k = 1; k < path.size(); ++k) {
        double x0 = path[k - 1].x, y0 = path[k - 1].y, x1 = path[k].x, y1 = path[k].y;
        if (!Clip(x0, y0, x1, y1, clip_left, clip_top, clip_right, clip_bottom)) continue;
        c.Line(ox + static_cast<int>(std::lround(x0)), oy + static_cast<int>(std::lround(y0)),
               ox + static_cast<int>(std::lround(x1)), oy + static_cast<int>(std::lround(y1)),
               style);
      }
      // The head: two strokes back from the tip.
      if (path.size() >= 2) {
        const GraphPoint tip = path.back(), from = path[path.size() - 2];
        if (tip.x >= clip_left && tip.x <= clip_right && tip.y >= clip_top &&
            tip.y <= clip_bottom) {
          const double angle = std::atan2(from.y - tip.y, from.x - tip.x);
          const double length = 26 * std::max(kSmallest, 1.0 * ix.graph_font / kFontSize);
          for (double turn : {-0.45, 0.45}) {
            c.Line(ox + tip.x, oy + tip.y,
                   ox + tip.x + static_cast<int>(std::lround(length * std::cos(angle + turn))),
                   oy + tip.y + static_cast<int>(std::lround(length * std::sin(angle + turn))),
                   cycle ? LineStyle::kBold : LineStyle::kSolid);
          }
        }
      }
    }
    c.SetFontName("Arial");
    c.SetFontSize(ix.graph_font);
    c.SetFontStyle(0);
    for (std::size_t u = 0; u < g.boxes.size(); ++u) {
      const GraphLayout::Place& p = g.boxes[u];
      const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
      if (!one_page && (cx < part.left || cx >= part.right || cy < part.top || cy >= part.bottom))
        continue;
      const int left = ox + p.left, top = oy + p.top, right = ox + p.right, bottom = oy + p.bottom;
      c.Rectangle(left, top, right, bottom);
      if (ix.in_cycle_unit[u]) c.Rectangle(left + 5, top + 5, right - 5, bottom - 5);
      const std::string label = Label(ix, u);
      c.SetEncoding(HostTextEncoding(label, TextEncoding::Windows1252));
      const int w = c.TextWidth(label), h = c.TextHeight(label);
      c.TextOut(left + (right - left - w) / 2, top + (bottom - top - h) / 2, label);
      c.SetEncoding(TextEncoding::Windows1252);
      printer().AddLink(left, top, right, bottom, ix.units[u].anchor);
    }

    // The legend.
    c.SetFontName("Times New Roman");
    c.SetFontSize(8);
    c.SetFontStyle(0);
    int x = BodyLeft;
    auto sample = [&](LineStyle style, const std::string& text) {
      c.Line(x, kLegendY + 16, x + 90, kLegendY + 16, style);
      x += 110;
      c.TextOut(x, kLegendY, text);
      x += c.TextWidth(text) + 50;
    };
    sample(LineStyle::kSolid, "uses in the interface");
    sample(LineStyle::kDashed, "uses in the implementation only");
    sample(LineStyle::kBold, "a cycle of uses (its units framed twice)");
    c.SetFontSize(10);
  }
  ClosePrintJob();
}

}  // namespace qpl
