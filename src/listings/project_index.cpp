// A project's last documents with Cross-reference on: reading its units before
// they are printed, noting the documents as they begin, naming the places links
// lead to, and printing rows of text with links (the contents and the
// cross-reference).

#include "listings/project_index.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "host/errors.h"
#include "host/line_reader.h"
#include "host/runtime.h"
#include "listings/work_ahead.h"

namespace qpl {

int IndexPages(std::size_t rows) {
  return std::max(1, static_cast<int>((rows + PageLines - 1) / PageLines));
}

namespace {

std::string DocumentPlace(int n) { return "document " + std::to_string(n); }

// The decimal digits of a number after text.
void AppendNumber(std::string& text, int number) {
  char digits[16];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// "listing S line L" into place, whose room is kept from one link to the next.
std::string_view ListingPlace(std::string& place, int listing, int line) {
  place.assign("listing ");
  AppendNumber(place, listing);
  place += " line ";
  AppendNumber(place, line);
  return place;
}

}  // namespace

std::string_view RowTexts::Add(std::string_view text) {
  if (text.empty()) return {};
  if (blocks_.empty() || blocks_.back().size - used_ < text.size()) {
    constexpr std::size_t kBlock = 1 << 16;
    const std::size_t size = std::max(kBlock, text.size());
    blocks_.push_back({std::unique_ptr<char[]>(new char[size]), size});
    used_ = 0;
  }
  char* at = blocks_.back().data.get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  return {at, text.size()};
}

void RowTexts::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = 0;
}

void Listings::NoteDocument(DocumentKind kind, std::string_view title) {
  if (!project_index_) project_index_ = std::make_shared<ProjectIndex>();
  ProjectIndex& ix = *project_index_;
  ix.documents.push_back({kind, std::string(title), State.RunningPage});
  printer().AddAnchor(DocumentPlace(ix.begun++), 0);
  ix.current = kind;
  ix.lines_anchored = nullptr;
  if (kind != DocumentKind::Unit) return;
  // Each line of a unit listing that declares a name leads to its entry.
  const auto unit = ix.unit_of_listing.find(listing_serial_);
  if (unit == ix.unit_of_listing.end()) return;
  ix.lines_anchored = &ix.anchored[static_cast<std::size_t>(unit->second)];
  ix.next_anchored = 0;
  line_links_.clear();
  for (const auto& [line, entry] : ix.declared[static_cast<std::size_t>(unit->second)])
    line_links_.push_back(LineLink{line - 1, -1, 0, 0, entry});
}

void Listings::AnchorIndexedLine() {
  ProjectIndex& ix = *project_index_;
  const int line = State.LineIndex + 1;
  // The project's own lines are printed before its units are read: each is named.
  if (ix.current == DocumentKind::Project) {
    printer().AddAnchor(ListingPlace(ix.place, listing_serial_, line), LineTop());
    return;
  }
  if (ix.current != DocumentKind::Unit || !ix.lines_anchored) return;
  // The lines come in order: the next line anchored is the one to look for.
  const std::vector<int>& lines = *ix.lines_anchored;
  std::size_t& next = ix.next_anchored;
  if (next > 0 && line <= lines[next - 1])
    next = static_cast<std::size_t>(std::lower_bound(lines.begin(), lines.end(), line) -
                                    lines.begin());
  while (next < lines.size() && lines[next] < line) ++next;
  if (next < lines.size() && lines[next] == line) {
    ++next;
    printer().AddAnchor(ListingPlace(ix.place, listing_serial_, line), LineTop());
  }
}

int Listings::ListingPages(const std::vector<std::string_view>& lines, bool utf8) {
  // As CountPages counts the pages of a loaded listing: in boxed mode a wrapped
  // line takes its printed lines; in Windows-1252 text a line is cut at the read
  // limit in bytes.
  std::size_t printed = lines.size();
  if (Boxed()) {
    const TextEncoding encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    for (std::string_view line : lines) {
      if (!utf8 && line.size() > TStrings::kReadLimit) line = line.substr(0, TStrings::kReadLimit);
      printed += static_cast<std::size_t>(PrintedLines(line, encoding) - 1);
    }
  }
  return IndexPages(printed);
}

void Listings::PrepareProjectIndex(const std::vector<std::string>& titles) {
  if (!project_index_) project_index_ = std::make_shared<ProjectIndex>();
  ProjectIndex& ix = *project_index_;
  ix.date = State.FileDateText;
  const std::string project_title =
      ix.documents.empty() ? State.DisplayName : ix.documents.front().title;

  // The project's file, still in the line buffer.
  {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(LineBuffer.Count()));
    for (int i = 0; i < LineBuffer.Count(); ++i) lines.push_back(LineBuffer[i]);
    // By its file's name: the cross-reference names it on every line of its uses.
    const std::size_t slash = project_title.find_last_of("/\\");
    ix.units.push_back(
        {slash == std::string::npos ? project_title : project_title.substr(slash + 1),
         DocumentPlace(0), 0, -1});
    ix.scans.push_back(xref::ScanUnit(lines));
  }

  // Only the units' listings come between the contents and the graph: every
  // first page can be foretold.
  const bool contents_first = !Summary() && !IncludeDfm();

  // The units, as PrintUnitList is going to print them: each that exists is a
  // listing, one read per file however often it is named.
  struct Printed {
    std::string title;
    int pages;
  };
  std::vector<Printed> printed;
  std::unordered_map<std::string, int> by_path;

  // Which units are read, and which of them are scanned (each file once),
  // decided here: the file names are resolved on this thread only.
  struct Unit {
    std::string name, title;
    int k = 0, serial = 0, index = 0;
    bool added = false;
  };
  std::vector<Unit> work;
  int serial = listing_serial_;
  const int items = UnitList.Count();
  for (int k = 0; k < items; ++k) {
    std::string name(UnitList[k]);
    if (!FileExists(name)) continue;
    ++serial;
    const auto index = static_cast<std::size_t>(k);
    std::string title = index < titles.size() && !titles[index].empty() ? titles[index] : name;
    const std::string path = ResolveHostPath(name).value_or(name);
    const auto [at, added] = by_path.emplace(path, static_cast<int>(ix.units.size() + work.size()));
    work.push_back({std::move(name), std::move(title), k, serial, at->second, added});
  }
  // Only the units scanned get a place of their own, in the order read.
  {
    std::vector<int> place_of(ix.units.size() + work.size(), -1);
    int next = static_cast<int>(ix.units.size());
    for (Unit& u : work) {
      if (u.added) place_of[static_cast<std::size_t>(u.index)] = next++;
      u.index = place_of[static_cast<std::size_t>(u.index)];
    }
  }

  // A unit read: its text, its lines one after the other and where each ends,
  // and its scan when it is the first listing of its file.
  struct Read {
    std::string text;
    std::vector<std::size_t> ends;
    bool utf8 = false;
    std::uint64_t size = kLoadGaugeBytes;  // the file's, as its read found it
    xref::UnitScan scan;
    std::exception_ptr failure;
    bool done = false;
  };
  auto lines_of = [](const Read& r) {
    std::vector<std::string_view> lines;
    lines.reserve(r.ends.size());
    for (std::size_t n = 0, begin = 0; n < r.ends.size(); begin = r.ends[n++])
      lines.emplace_back(r.text.data() + begin, r.ends[n] - begin);
    return lines;
  };
  auto read_unit = [&lines_of, contents_first](const Unit& u, Read& r) {
    try {
      // A file named again is read again only to count its pages.
      if (!u.added && !contents_first) return;
      try {
        r.utf8 = ReadLines(
                     u.name, TStrings::kReadLimit,
                     [&](std::string_view l) {
                       r.text += l;
                       r.ends.push_back(r.text.size());
                     },
                     [&](std::uint64_t, std::uint64_t size) { r.size = size; })
                     .utf8;
      } catch (const EFOpenError&) {
        // The listing fails on it in its turn; until then it has no lines.
      } catch (const EInOutError&) {
      }
      if (u.added) r.scan = xref::ScanUnit(lines_of(r));
    } catch (...) {
      r.failure = std::current_exception();
    }
  };

  // On more than one core, workers read and scan the units ahead of this
  // thread, which takes them in their order; a few at most wait taken.
  const std::size_t units_read = work.size();
  const int workers = std::min<int>(LayoutWorkers(), static_cast<int>(units_read) - 1);
  const std::size_t window = 4 * static_cast<std::size_t>(std::max(workers, 1));
  std::vector<Read> reads(workers > 0 ? units_read : 1);
  std::mutex mutex;
  std::condition_variable ready, room;
  std::size_t next_claim = 0, taken = 0;
  bool quit = false;
  auto worker = [&] {
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock,
                  [&] { return quit || next_claim >= units_read || next_claim < taken + window; });
        if (quit || next_claim >= units_read) return;
        k = next_claim++;
      }
      Read r;
      read_unit(work[k], r);
      {
        std::lock_guard<std::mutex> lock(mutex);
        r.done = true;
        reads[k] = std::move(r);
      }
      ready.notify_all();
    }
  };
  // However this thread leaves (a stop, a failure), the workers end first.
  WorkerThreads threads(mutex, room, quit);
  for (int w = 0; w < workers; ++w) threads.Start(worker);

  ix.read_ahead.assign(static_cast<std::size_t>(items), {});
  std::size_t kept = 0;  // bytes of read_ahead
  for (std::size_t k = 0; k < units_read; ++k) {
    const Unit& u = work[k];
    Read r;
    if (workers > 0) {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return reads[k].done; });
      r = std::move(reads[k]);
      reads[k] = Read{};
      taken = k + 1;
    } else {
      read_unit(u, r);
    }
    if (workers > 0) room.notify_all();
    if (r.failure) std::rethrow_exception(r.failure);
    printed.push_back({u.title, contents_first ? ListingPages(lines_of(r), r.utf8) : 0});
    ix.unit_of_listing[u.serial] = u.index;
    // The listing takes the text read here, when its load would show no
    // progress and there is room.
    if (!r.ends.empty() && r.size < kLoadGaugeBytes &&
        kept + r.text.size() <= ProjectIndex::kReadAheadBytes) {
      kept += r.text.size();
      ProjectIndex::ReadAhead& ahead = ix.read_ahead[static_cast<std::size_t>(u.k)];
      ahead.text = std::move(r.text);
      ahead.ends = std::move(r.ends);
      ahead.utf8 = r.utf8;
    }
    if (u.added) {
      ix.units.push_back({u.title, "unit " + std::to_string(u.k), u.serial, u.k});
      ix.scans.push_back(std::move(r.scan));
    }
    ProcessMessages();
  }

  ix.xref = xref::Resolve(ix.scans);
  ix.edges = xref::UnitEdges(ix.scans);
  for (xref::UnitScan& scan : ix.scans) {
    scan.mentions = {};
    scan.chains = {};
    scan.scopes = {};
  }
  // By unit and line: whether a link leads there, and the first entry (in
  // the cross-reference's order) declared there; then each unit's lines in order.
  {
    const std::size_t units = ix.units.size();
    std::vector<int> last_line(units, 0);
    for (const xref::Entry& entry : ix.xref.entries) {
      int& last = last_line[static_cast<std::size_t>(entry.unit)];
      last = std::max(last, entry.line);
      for (const xref::Use& use : entry.uses) {
        int& used = last_line[static_cast<std::size_t>(use.unit)];
        used = std::max(used, use.line);
      }
    }
    std::vector<std::vector<int>> entry_of(units);  // -2: none; -1: a use only
    for (std::size_t u = 0; u < units; ++u)
      entry_of[u].assign(static_cast<std::size_t>(std::max(last_line[u], 0)) + 1, -2);
    for (std::size_t e = 0; e < ix.xref.entries.size(); ++e) {
      const xref::Entry& entry = ix.xref.entries[e];
      int& at = entry_of[static_cast<std::size_t>(entry.unit)]
                        [static_cast<std::size_t>(std::max(entry.line, 0))];
      if (at < 0) at = static_cast<int>(e);
      for (const xref::Use& use : entry.uses) {
        int& used = entry_of[static_cast<std::size_t>(use.unit)]
                            [static_cast<std::size_t>(std::max(use.line, 0))];
        if (used == -2) used = -1;
      }
    }
    ix.anchored.assign(units, {});
    ix.declared.assign(units, {});
    for (std::size_t u = 0; u < units; ++u)
      for (std::size_t line = 0; line < entry_of[u].size(); ++line) {
        const int e = entry_of[u][line];
        if (e == -2) continue;
        ix.anchored[u].push_back(static_cast<int>(line));
        if (e >= 0) ix.declared[u].emplace_back(static_cast<int>(line), e);
      }
  }

  ComposeCrossReference();
  ComposeUnitGraph();

  ix.contents_first = contents_first;
  if (!ix.contents_first) return;
  std::vector<ProjectIndex::Document>& docs = ix.listed;
  docs.clear();
  if (!ix.documents.empty()) docs.push_back(ix.documents.front());
  const std::size_t count = docs.size() + 3 + printed.size();
  int page = State.RunningPage;
  docs.push_back({DocumentKind::Unit, "Contents", page});
  page += IndexPages(ContentsRows(count));
  for (const Printed& p : printed) {
    docs.push_back({DocumentKind::Unit, p.title, page});
    page += p.pages;
  }
  docs.push_back({DocumentKind::Unit, "Unit graph", page});
  page += static_cast<int>(ix.graph_pages.size());
  docs.push_back({DocumentKind::Unit, "Cross-reference", page});
  ComposeContents();
  PrintContents();
}

bool Listings::LinesReadAhead(TStrings& lines, bool& utf8) {
  if (!project_index_ || !in_unit_walk_) return false;
  std::vector<ProjectIndex::ReadAhead>& read = project_index_->read_ahead;
  const auto k = static_cast<std::size_t>(State.UnitIndex);
  if (k >= read.size() || read[k].ends.empty() || State.FileName != UnitList[State.UnitIndex])
    return false;
  ProjectIndex::ReadAhead ahead = std::move(read[k]);
  read[k] = {};
  for (std::size_t n = 0, begin = 0; n < ahead.ends.size(); begin = ahead.ends[n++])
    lines.Add(std::string_view(ahead.text).substr(begin, ahead.ends[n] - begin));
  utf8 = ahead.utf8;
  return true;
}

void Listings::PrintProjectIndex() {
  PrintUnitGraph();
  PrintCrossReference();
  ProjectIndex& ix = *project_index_;
  if (!ix.contents_first) {
    ix.listed = ix.documents;
    ix.listed.push_back({DocumentKind::Unit, "Contents", State.RunningPage});
    ComposeContents();
    PrintContents();
  }
  // What the last documents were composed from goes before the file is
  // written; the documents stay noted for the rest of the command.
  ix.lines_anchored = nullptr;
  ix.read_ahead = {};
  ix.units = {};
  ix.scans = {};
  ix.xref = {};
  ix.unit_of_listing = {};
  ix.anchored = {};
  ix.declared = {};
  ix.contents_rows = {};
  ix.xref_rows = {};
  ix.row_cells = {};
  ix.row_links = {};
  ix.row_texts.Clear();
  ix.graph = {};
  ix.edges = {};
  ix.in_cycle_unit = {};
  ix.in_cycle_edge = {};
  ix.graph_pages = {};
}

namespace {

int Depth(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Project:
    case DocumentKind::Text:
      return 0;
    case DocumentKind::Unit:
      return 1;
    case DocumentKind::Summary:
    case DocumentKind::Form:
      return 2;
    case DocumentKind::Table:
      return 3;
  }
  return 0;
}

// Where the text of the rows may reach, from the body's left edge: inside the frame.
constexpr int kRowsRight = PageFrame.right - BodyLeft - 15;

}  // namespace

std::size_t Listings::ContentsRows(std::size_t documents) { return documents + 2; }

void Listings::ComposeContents() {
  ProjectIndex& ix = *project_index_;
  const std::vector<ProjectIndex::Document>& docs = ix.listed;
  Canvas& c = canvas();
  c.SetFontName("Times New Roman");
  c.SetFontSize(10);
  std::vector<IndexRow>& rows = ix.contents_rows;
  rows.clear();
  IndexRow heading = ix.NextRow();
  ix.AddCell(heading, Cell(0, "Contents", fsBold));
  rows.push_back(std::move(heading));
  rows.push_back(ix.NextRow());
  for (std::size_t n = 0; n < docs.size(); ++n) {
    const ProjectIndex::Document& d = docs[n];
    const std::string page = std::to_string(d.page);
    c.SetFontStyle(0);
    const int page_x = kRowsRight - c.TextWidth(page);
    const int x = 60 * Depth(d.kind);
    std::string title = d.title;
    c.SetEncoding(HostTextEncoding(title, TextEncoding::Windows1252));
    // A title too long for its line keeps its end, where a path names the file.
    while (title.size() > 4 && x + c.TextWidth(title) > page_x - 40) title.erase(3, 1);
    if (title != d.title) title.replace(0, 3, "...");
    c.SetEncoding(TextEncoding::Windows1252);
    const std::string_view place = ix.row_texts.Add(DocumentPlace(static_cast<int>(n)));
    IndexRow row = ix.NextRow();
    row.link = place;
    ix.AddCell(row, Cell(x, ix.row_texts.Add(title), 0, -1, false, true));
    ix.AddCell(row, Cell(page_x, ix.row_texts.Add(page), 0, -1, false, true));
    rows.push_back(std::move(row));
  }
}

void Listings::PrintContents() { PrintIndexRows("Contents", project_index_->contents_rows); }

void Listings::PrintIndexRows(std::string_view title, const std::vector<IndexRow>& rows) {
  ProjectIndex& ix = *project_index_;
  State.DisplayName = std::string(title);
  State.FileDateText = ix.date;
  State.Utf8Text = false;
  OpenPrintJob();
  printer().DescribeDocument(DocumentKind::Unit, title);
  NoteDocument(DocumentKind::Unit, title);
  ix.current = DocumentKind::Summary;  // no listing's lines
  sink().ShowProgress(0);
  State.LineCount = static_cast<int>(rows.size());
  CountPages();
  State.UnitPage = 1;
  State.LineOnPage = 1;
  sink().ShowPageCount(State.PageCount);
  sink().ShowLineCount(State.LineCount);
  PrintPageHeader();
  Canvas& c = canvas();
  std::string place;  // the name of a place a link leads to
  // A page at a time, its plain text first, then its bold and its italic
  // text: the font changes three times a page, not with every piece.
  std::size_t r = 0;
  while (r < rows.size()) {
    BreakPageIfFull();
    const std::size_t first = r;
    const int top = State.PenY;
    for (; r < rows.size() && (r == first || State.LineOnPage <= State.LinesPerPage); ++r) {
      if (!rows[r].place.empty()) printer().AddAnchor(rows[r].place, State.PenY);
      if (rows[r].entry >= 0) {
        place.assign("xref entry ");
        AppendNumber(place, rows[r].entry);
        printer().AddAnchor(place, State.PenY);
      }
      AdvanceLine();
    }
    for (const TFontStyles style : {TFontStyles{0}, fsBold, fsItalic}) {
      c.SetFontStyle(style);
      for (std::size_t k = first; k < r; ++k) {
        const int y = top + static_cast<int>(k - first) * LinePitch;
        for (const IndexCell& cell : ix.CellsOf(rows[k])) {
          if (cell.style != style) continue;
          const int x = BodyLeft + cell.x;
          c.SetEncoding(cell.ascii ? TextEncoding::Windows1252
                                   : HostTextEncoding(cell.text, TextEncoding::Windows1252));
          c.TextOut(x, y, cell.text);
          if (cell.linked)
            printer().AddLink(x, y, x + (cell.width >= 0 ? cell.width : c.TextWidth(cell.text)),
                              y + LinePitch, rows[k].link);
        }
        if (style == 0)
          for (const IndexLink& link : ix.LinksOf(rows[k]))
            printer().AddLink(BodyLeft + link.x, y, BodyLeft + link.x + link.width, y + LinePitch,
                              ListingPlace(place, link.listing, link.line));
      }
    }
    c.SetEncoding(TextEncoding::Windows1252);
    sink().ShowProgress(static_cast<int>(r * 100 / rows.size()));
  }
  c.SetFontStyle(0);
  sink().ShowProgress(100);
  ClosePrintJob();
}

}  // namespace qpl
