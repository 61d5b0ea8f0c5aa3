#pragma once
// What a project listing with Cross-reference on gathers for its last documents:
// the documents of the command with their first running pages (the contents),
// what its units declare and use (the cross-reference), the units' uses of one
// another (the unit graph), and which lines of which listing the links lead to.
//
// The three documents are composed as rows before any of them is printed, so
// that the number of pages of each is known in advance: when the project's
// units are followed by nothing else (no summary, no form file), the first
// running page of every document can be foretold from the units' line counts
// (each unit listing takes its lines' pages, at least one), and the contents
// goes right after the project's source. With a summary or a form file, whose
// lengths are only known once printed, the contents comes last, every page
// being known by then.
//
// Places are named for links:
//   "document N"        the top of the command's N-th document, from 0
//   "unit K"            the top of the listing of item K of UnitList (the project's own)
//   "listing S line L"  line L of the S-th unit listing, 0 the project's
//   "xref entry E"      entry E of the cross-reference

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/graph_layout.h"
#include "listings/listings.h"
#include "listings/xref_model.h"

namespace qpl {

// The texts of the rows, one after the other in blocks that never move: tens
// of thousands of rows take a block now and then, not a string each.
class RowTexts {
 public:
  // A copy of text, kept until Clear.
  std::string_view Add(std::string_view text);
  void Clear();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // of the last block
};

// One piece of text of a row, at x from the body's left edge, in the row's
// line; a linked cell is a link to its row's link. Its text is a literal's or
// kept in the index's RowTexts. Small: the cross-reference has hundreds of
// thousands.
struct IndexCell {
  std::string_view text;
  std::int16_t x = 0;
  std::int16_t width = -1;  // as measured when composed; -1: measured when drawn
  std::uint8_t style = 0;   // TFontStyles
  bool ascii = false;       // known to be ASCII when composed: no encoding to choose
  bool linked = false;
};

// A cell of text at x in style, of that width when known.
inline IndexCell Cell(int x, std::string_view text, TFontStyles style, int width = -1,
                      bool ascii = false, bool linked = false) {
  return {text,
          static_cast<std::int16_t>(x),
          static_cast<std::int16_t>(width),
          static_cast<std::uint8_t>(style),
          ascii,
          linked};
}

// A link over part of a row's text, from x to x + width, to a line of a unit
// listing ("listing S line L", named when the link is made: the
// cross-reference has one for every declaration and every use).
struct IndexLink {
  int x = 0, width = 0;
  int listing = 0, line = 0;
};

// A row's cells and links are runs of the index's cells and links.
struct IndexRow {
  std::uint32_t first_cell = 0, cells = 0;
  std::string place;      // a place named at the row's top; empty: none
  std::string_view link;  // the place its linked cells lead to, in RowTexts
  int entry = -1;         // the entry of the cross-reference it starts ("xref entry E"); -1: none
  std::uint32_t first_link = 0, links = 0;
};

struct Listings::ProjectIndex {
  struct Document {
    DocumentKind kind;
    std::string title;
    int page = 0;  // its first running page
  };
  // The documents of the command so far; when the contents comes first, the
  // foretold ones too.
  std::vector<Document> documents;
  int begun = 0;  // documents begun so far
  DocumentKind current = DocumentKind::Project;

  // The project's file and units, in the order read (0: the project's file).
  struct Unit {
    std::string title;   // the name its listing shows
    std::string anchor;  // the place of its first page
    int listing = 0;     // its listing's serial (0: the project's)
    int item = -1;       // its item of UnitList
  };
  std::vector<Unit> units;
  std::vector<xref::UnitScan> scans;  // by unit; mentions dropped once resolved
  xref::CrossReference xref;
  std::unordered_map<int, int> unit_of_listing;  // listing serial -> unit
  // By unit: the lines links lead to (declarations and uses), in order; and
  // the declaration lines with their entries, in order of the lines.
  std::vector<std::vector<int>> anchored;
  std::vector<std::vector<std::pair<int, int>>> declared;
  // The lines anchored of the unit listing being printed (null: none), and the
  // first of them not reached yet.
  const std::vector<int>* lines_anchored = nullptr;
  std::size_t next_anchored = 0;
  std::string place;  // the name of the last line anchored, its room kept for the next

  // The text of units read for the cross-reference, kept for their listings
  // in place of reading them again, by item of UnitList: their lines one after
  // the other and where each ends. At most kReadAheadBytes at a time.
  struct ReadAhead {
    std::string text;
    std::vector<std::size_t> ends;
    bool utf8 = false;
  };
  static constexpr std::size_t kReadAheadBytes = std::size_t{8} << 20;
  std::vector<ReadAhead> read_ahead;

  std::vector<Document> listed;  // what the contents lists
  std::string date;              // the project file's, for the page headers
  bool contents_first = false;
  std::vector<IndexRow> contents_rows, xref_rows;
  // The cells and the links of their rows, each row's together, and the
  // texts of the cells.
  std::vector<IndexCell> row_cells;
  std::vector<IndexLink> row_links;
  RowTexts row_texts;
  std::span<const IndexCell> CellsOf(const IndexRow& row) const {
    return {row_cells.data() + row.first_cell, row.cells};
  }
  std::span<const IndexLink> LinksOf(const IndexRow& row) const {
    return {row_links.data() + row.first_link, row.links};
  }
  // A row whose cells and links are the ones added next.
  IndexRow NextRow() const {
    IndexRow row;
    row.first_cell = static_cast<std::uint32_t>(row_cells.size());
    row.first_link = static_cast<std::uint32_t>(row_links.size());
    return row;
  }
  void AddCell(IndexRow& row, const IndexCell& cell) {
    row_cells.push_back(cell);
    ++row.cells;
  }
  void AddLink(IndexRow& row, const IndexLink& link) {
    row_links.push_back(link);
    ++row.links;
  }
  // The unit graph: its layout, already scaled, cut into the pages it takes.
  struct GraphPage {
    int left = 0, top = 0, right = 0, bottom = 0;  // the part of the drawing it shows
  };
  GraphLayout graph;
  std::vector<xref::UnitEdge> edges;
  std::vector<bool> in_cycle_unit, in_cycle_edge;
  std::vector<GraphPage> graph_pages;
  int graph_font = 10;
};

// Pages a document of rows takes: one for every kRowsPerPage rows, at least one.
int IndexPages(std::size_t rows);

}  // namespace qpl
