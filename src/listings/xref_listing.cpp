// The cross-reference document: an entry for every name the project's units
// declare, in alphabetical order, with its kind and its declaring line, then
// its uses unit by unit, each line number a link to that line of the listing:
//
//   TMain.FormCreate   method   in Main.pas line 14
//       Main.pas:  14d  38d  52c  60c?
//
// d declaration, a assignment, c call, nothing another use; ? a use the name
// may also mean another declaration by.

#include <string>

#include "listings/project_index.h"

namespace qpl {
namespace {

constexpr int kRight = PageFrame.right - BodyLeft - 15;
constexpr int kKindColumn = 760;
constexpr int kUsesIndent = 100;
constexpr int kWrapIndent = 220;
constexpr int kGap = 28;

std::string ListingPlace(int listing, int line) {
  return "listing " + std::to_string(listing) + " line " + std::to_string(line);
}

char Mark(xref::UseKind kind) {
  switch (kind) {
    case xref::UseKind::kDeclaration:
      return 'd';
    case xref::UseKind::kAssignment:
      return 'a';
    case xref::UseKind::kCall:
      return 'c';
    case xref::UseKind::kOther:
      return 0;
  }
  return 0;
}

// Text no wider than width in the canvas's font: cut at its end.
std::string Fitted(Canvas& c, std::string text, int width) {
  if (c.TextWidth(text) <= width) return text;
  while (!text.empty() && c.TextWidth(text + "...") > width) text.pop_back();
  return text + "...";
}

}  // namespace

void TForm1::ComposeCrossReference() {
  ProjectIndex& ix = *project_index_;
  Canvas& c = canvas();
  c.SetFontName("Times New Roman");
  c.SetFontSize(10);
  c.SetEncoding(TextEncoding::Windows1252);
  std::vector<IndexRow>& rows = ix.xref_rows;
  rows.clear();
  rows.push_back({{{0, "Cross-reference", fsBold, ""}}, ""});
  rows.push_back({{{0,
                    "d declaration, a assignment, c call, nothing another use; ? the name may "
                    "mean another declaration there",
                    fsItalic, ""}},
                  ""});
  rows.push_back({});
  const int space = [&c] {
    c.SetFontStyle(0);
    return c.TextWidth(" ");
  }();
  (void)space;
  for (std::size_t e = 0; e < ix.xref.entries.size(); ++e) {
    const xref::Entry& entry = ix.xref.entries[e];
    const ProjectIndex::Unit& unit = ix.units[static_cast<std::size_t>(entry.unit)];
    IndexRow head;
    head.place = "xref entry " + std::to_string(e);
    c.SetFontStyle(fsBold);
    const std::string name = Fitted(c, entry.name, kRight - 200);
    head.cells.push_back({0, name, fsBold, ""});
    int x = std::max(kKindColumn, c.TextWidth(name) + 40);
    c.SetFontStyle(fsItalic);
    const std::string kind(xref::KindName(entry.kind));
    const int kind_width = c.TextWidth(kind);
    c.SetFontStyle(0);
    std::string where = "in " + unit.title + " line " + std::to_string(entry.line);
    c.SetEncoding(HostTextEncoding(where, TextEncoding::Windows1252));
    const std::string declared = ListingPlace(unit.listing, entry.line);
    if (x + kind_width + 40 + c.TextWidth(where) <= kRight) {
      head.cells.push_back({x, kind, fsItalic, ""});
      head.cells.push_back({x + kind_width + 40, where, 0, declared});
      rows.push_back(std::move(head));
    } else {
      if (x + kind_width <= kRight) head.cells.push_back({x, kind, fsItalic, ""});
      rows.push_back(std::move(head));
      rows.push_back({{{kUsesIndent, Fitted(c, where, kRight - kUsesIndent), 0, declared}}, ""});
    }
    c.SetEncoding(TextEncoding::Windows1252);

    // The uses, a row for each unit, continued on further rows when it is full.
    std::size_t k = 0;
    while (k < entry.uses.size()) {
      const int u = entry.uses[k].unit;
      const ProjectIndex::Unit& in = ix.units[static_cast<std::size_t>(u)];
      IndexRow row;
      c.SetFontStyle(0);
      const std::string label = in.title + ":";
      c.SetEncoding(HostTextEncoding(label, TextEncoding::Windows1252));
      const std::string shown = Fitted(c, label, kRight / 2);
      row.cells.push_back({kUsesIndent, shown, fsItalic, ""});
      c.SetFontStyle(fsItalic);
      x = kUsesIndent + c.TextWidth(shown) + kGap;
      c.SetEncoding(TextEncoding::Windows1252);
      c.SetFontStyle(0);
      for (; k < entry.uses.size() && entry.uses[k].unit == u; ++k) {
        const xref::Use& use = entry.uses[k];
        std::string number = std::to_string(use.line);
        if (const char m = Mark(use.kind)) number += m;
        if (use.uncertain) number += '?';
        const int w = c.TextWidth(number);
        if (x + w > kRight) {
          rows.push_back(std::move(row));
          row = IndexRow{};
          x = kWrapIndent;
        }
        row.cells.push_back({x, number, 0, ListingPlace(in.listing, use.line)});
        x += w + kGap;
      }
      rows.push_back(std::move(row));
    }
  }
}

void TForm1::PrintCrossReference() { PrintIndexRows("Cross-reference", project_index_->xref_rows); }

}  // namespace qpl
