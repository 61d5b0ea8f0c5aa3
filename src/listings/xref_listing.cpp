// The cross-reference document: an entry for every name the project's units
// declare, in alphabetical order, with its kind and its declaring line, then
// its uses unit by unit; the declaring line is a link to that line of the listing:
//
//   TMain.FormCreate   method   in Main.pas line 14   Main.pas: 14d 38d 52c
//       Tools.pas: 60c?
//
// d declaration, a assignment, c call, nothing another use; ? a use the name
// may also mean another declaration by. Each use's number links to its line.

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "listings/project_index.h"

namespace qpl {
namespace {

constexpr int kRight = PageFrame.right - BodyLeft - 15;
constexpr int kKindColumn = 760;
constexpr int kUsesIndent = 100;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The decimal digits of a line number (at least 1) after text.
void AppendNumber(std::string& text, int number) {
  char digits[16];
  char* end = std::end(digits);
  char* at = end;
  unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  if (number < 0) *--at = '-';
  text.append(at, static_cast<std::size_t>(end - at));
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

// Widths of texts in the body font's three styles. The canvas measures a text
// character by character, so the width of an ASCII text is the sum of its
// characters' widths, taken once per style: measuring tens of thousands of
// entries then never switches the canvas's font. Other texts are measured by
// the canvas.
class Widths {
 public:
  explicit Widths(Canvas& c) : c_(c) {
    for (int s = 0; s < 3; ++s) {
      c_.SetFontStyle(Style(s));
      for (int ch = 32; ch < 128; ++ch) {
        const char b = static_cast<char>(ch);
        table_[static_cast<std::size_t>(s)][static_cast<std::size_t>(ch)] =
            c_.TextWidth(std::string_view(&b, 1));
      }
    }
    c_.SetFontStyle(0);
  }
  int Of(std::string_view text, TFontStyles style) {
    const std::size_t s = style == fsBold ? 1 : style == fsItalic ? 2 : 0;
    int w = 0;
    for (const char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 32 || b >= 128) return Measured(text, style);
      w += table_[s][b];
    }
    return w;
  }
  // Text no wider than width: cut at its end.
  std::string Fitted(std::string text, int width, TFontStyles style) {
    if (Of(text, style) <= width) return text;
    while (!text.empty() && Of(text + "...", style) > width) text.pop_back();
    return text + "...";
  }

 private:
  static TFontStyles Style(int s) { return s == 1 ? fsBold : s == 2 ? fsItalic : 0; }
  int Measured(std::string_view text, TFontStyles style) {
    c_.SetFontStyle(style);
    c_.SetEncoding(HostTextEncoding(text, TextEncoding::Windows1252));
    const int w = c_.TextWidth(text);
    c_.SetEncoding(TextEncoding::Windows1252);
    c_.SetFontStyle(0);
    return w;
  }
  Canvas& c_;
  std::array<std::array<int, 128>, 3> table_{};
};

}  // namespace

void Listings::ComposeCrossReference() {
  ProjectIndex& ix = *project_index_;
  Canvas& c = canvas();
  c.SetFontName("Times New Roman");
  c.SetFontSize(10);
  c.SetEncoding(TextEncoding::Windows1252);
  std::vector<IndexRow>& rows = ix.xref_rows;
  rows.clear();
  rows.reserve(ix.xref.entries.size() * 2 + 3);
  std::size_t uses = 0;
  for (const xref::Entry& entry : ix.xref.entries) uses += entry.uses.size();
  ix.row_cells.reserve(ix.row_cells.size() + ix.xref.entries.size() * 4 + 2);
  ix.row_links.reserve(ix.row_links.size() + uses + ix.xref.entries.size());
  for (const auto& [text, style] :
       {std::pair<std::string_view, TFontStyles>{"Cross-reference", fsBold},
        {"d declaration, a assignment, c call, nothing another use; ? the name may mean "
         "another declaration there",
         fsItalic}}) {
    IndexRow heading = ix.NextRow();
    ix.AddCell(heading, Cell(0, text, style));
    rows.push_back(std::move(heading));
  }
  rows.push_back(ix.NextRow());
  Widths measure(c);
  const int space = measure.Of(" ", 0);
  std::vector<std::string> labels;
  std::vector<int> label_widths;
  std::vector<bool> label_ascii;
  for (const ProjectIndex::Unit& unit : ix.units) {
    // A title too long is cut, its colon kept: the uses after it read as its.
    labels.push_back(measure.Fitted(unit.title, kRight / 2 - measure.Of(":", 0), 0) + ":");
    label_widths.push_back(measure.Of(labels.back(), 0));
    label_ascii.push_back(IsAscii(labels.back()));
  }
  // The text of a row's uses, and one use's text, its blanks and its unit's
  // label before it: their room is kept from one entry to the next.
  std::string text, piece;
  for (std::size_t e = 0; e < ix.xref.entries.size(); ++e) {
    const xref::Entry& entry = ix.xref.entries[e];
    const ProjectIndex::Unit& unit = ix.units[static_cast<std::size_t>(entry.unit)];
    IndexRow row = ix.NextRow();
    row.entry = static_cast<int>(e);
    // A name is cut only when it is too long: most are kept as they are.
    std::string_view name = entry.name;
    int name_width = measure.Of(name, fsBold);
    std::string cut;
    if (name_width > kRight - 200) {
      cut = measure.Fitted(entry.name, kRight - 200, fsBold);
      name = cut;
      name_width = measure.Of(name, fsBold);
    }
    ix.AddCell(row, Cell(0, ix.row_texts.Add(name), fsBold, -1, IsAscii(name)));
    int x = std::max(kKindColumn, name_width + 40);
    const std::string_view kind = xref::KindName(entry.kind);
    const int kind_width = measure.Of(kind, fsItalic);
    std::string where = "in ";
    where += unit.title;
    where += " line ";
    AppendNumber(where, entry.line);
    int where_width = measure.Of(where, 0);
    if (x + kind_width + 40 + where_width <= kRight) {
      ix.AddCell(row, Cell(x, kind, fsItalic, -1, true));
      x += kind_width + 40;
      ix.AddCell(row, Cell(x, ix.row_texts.Add(where), 0, where_width, IsAscii(where)));
      ix.AddLink(row, {x, where_width, unit.listing, entry.line});
      x += where_width;
    } else {
      if (x + kind_width <= kRight) ix.AddCell(row, Cell(x, kind, fsItalic, -1, true));
      // The entry's name and its declaration are read together: a name that
      // would end a page starts the next one (every page holds PageLines rows).
      if (rows.size() % PageLines == PageLines - 1) rows.emplace_back();
      rows.push_back(std::move(row));
      row = ix.NextRow();
      where = measure.Fitted(where, kRight - kUsesIndent, 0);
      where_width = measure.Of(where, 0);
      ix.AddCell(row, Cell(kUsesIndent, ix.row_texts.Add(where), 0, where_width, IsAscii(where)));
      ix.AddLink(row, {kUsesIndent, where_width, unit.listing, entry.line});
      x = kUsesIndent + where_width;
    }

    // The uses flow on after the declaration, unit by unit, onto further rows
    // as they fill. Each row's uses are one piece of text, measured from the
    // widths of its characters as the canvas measures a text.
    x += 3 * space;
    text.clear();
    bool text_ascii = true;  // the numbers are; a unit's label may not be
    int text_x = x;
    // A piece starts with the blanks that part it from the one before; a
    // piece that starts a row goes without them.
    auto place = [&](std::string_view piece, int width) {
      if (x + width > kRight && !(text.empty() && x == kUsesIndent)) {
        if (!text.empty()) ix.AddCell(row, Cell(text_x, ix.row_texts.Add(text), 0, -1, text_ascii));
        rows.push_back(std::move(row));
        row = ix.NextRow();
        text.clear();
        text_ascii = true;
        x = text_x = kUsesIndent;
        while (!piece.empty() && piece.front() == ' ') {
          piece.remove_prefix(1);
          width -= space;
        }
      }
      text += piece;
      x += width;
    };
    std::size_t k = 0;
    while (k < entry.uses.size()) {
      const int u = entry.uses[k].unit;
      bool first = true;
      for (; k < entry.uses.size() && entry.uses[k].unit == u; ++k) {
        const xref::Use& use = entry.uses[k];
        piece.assign(text.empty() ? "" : (first ? "   " : " "));
        int width = text.empty() ? 0 : (first ? 3 : 1) * space;
        if (first) {
          piece += labels[static_cast<std::size_t>(u)];
          piece += ' ';
          width += label_widths[static_cast<std::size_t>(u)] + space;
        }
        const bool ascii = !first || label_ascii[static_cast<std::size_t>(u)];
        const std::size_t digits = piece.size();
        AppendNumber(piece, use.line);
        if (const char m = Mark(use.kind)) piece += m;
        if (use.uncertain) piece += '?';
        const int number_width = measure.Of(std::string_view(piece).substr(digits), 0);
        width += number_width;
        std::string_view placed = piece;
        if (text.empty() && x == kUsesIndent && placed.front() == ' ') placed.remove_prefix(1);
        place(placed, width);
        text_ascii = text_ascii && ascii;
        // The use's number and marks lead to its line, ? or not: the use is
        // on that line whichever declaration it means.
        ix.AddLink(row, {x - number_width, number_width,
                         ix.units[static_cast<std::size_t>(u)].listing, use.line});
        first = false;
      }
    }
    if (!text.empty()) ix.AddCell(row, Cell(text_x, ix.row_texts.Add(text), 0, -1, text_ascii));
    rows.push_back(std::move(row));
  }
}

void Listings::PrintCrossReference() {
  PrintIndexRows("Cross-reference", project_index_->xref_rows);
}

}  // namespace qpl
