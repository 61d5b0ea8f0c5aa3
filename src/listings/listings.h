#pragma once
// The listings, one file each in src/listings: unit (with its summary), text,
// project, Lazarus program and package, form file and table structure, and a
// project's contents, unit graph and cross-reference. Each one reads its file
// and drives the listing engine it is built on.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/listing_engine.h"
#include "formats/table.h"
#include "host/line_reader.h"
#include "listings/uses_clause.h"

namespace qpl {

struct IndexRow;

class Listings : public ListingEngine {
 public:
  // table: the table the table structure report opens; it must outlive this.
  Listings(const ListingServices& services, const ListingLists& lists, TTable& table,
           const ListingOptions& options, ListingSink& sink)
      : ListingEngine(services, lists, options, sink), Table1(table) {}

  // As ListingEngine::BeginCommand, no form listing under way.
  void BeginCommand(const std::string& file, const std::string& shown_as, int first_running_page);

  void PrintUnit();
  // A unit's file of at least this many bytes is read twice rather than held
  // whole: once for what the listing must know before its first page, then a
  // chunk at a time as its lines are printed.
  static constexpr std::uint64_t kStreamBytes = std::uint64_t{8} << 20;
  // The size from which a unit is read so (kStreamBytes unless set).
  void StreamUnitsFrom(std::uint64_t bytes) { stream_from_bytes_ = bytes; }
  void PrintSourceLine();
  void ScanDeclarations();
  void ScanDeclarationTokens();
  void PrintSummary();
  // Entry i of a work list as the summary prints it: "<line number> - <line>" for
  // a line added with its number, the text alone for any other.
  static std::string ListEntry(const TStrings& list, int i);
  void PrintTextFile();
  void PrintProject();
  void ExtractUnitName();
  void PrintLazarusProject();
  void PrintPackage();
  void PrintFormFile();
  void ListFormFile();
  // Puts the note in place of each binary value of the text form in the line
  // buffer, and sets the page total from the lines left to print; which lines
  // print, by index.
  std::vector<bool> LeaveOutFormData();
  void PrintTableStructure();

  TTable& Table1;

  // What a project listing with Cross-reference on gathers (listings/project_index.h).
  struct ProjectIndex;

 private:
  void DocumentBegun(DocumentKind kind) override {
    if (cross_reference()) NoteDocument(kind, State.DisplayName);
  }
  void LineReached() override {
    if (project_index_) AnchorIndexedLine();
  }
  // A unit of the project as the cross-reference read it (project_index.cpp).
  bool LinesReadAhead(TStrings& lines, bool& utf8) override;

  // Cross-reference (src/listings/project_index.cpp, contents.cpp, unit_graph.cpp,
  // xref_listing.cpp): a project's contents, unit graph and cross-reference.
  // Notes a document as it begins, for the contents (from DescribeDocument).
  void NoteDocument(DocumentKind kind, std::string_view title);
  // Before a project's units: reads them all, then prints the contents when its
  // pages can be foretold. titles as for PrintUnitList.
  void PrepareProjectIndex(const std::vector<std::string>& titles);
  // The pages a unit's listing of these lines takes, as it counts them.
  int ListingPages(const std::vector<std::string_view>& lines, bool utf8);
  // After a project's units: the unit graph, the cross-reference, and the
  // contents when it could not come first.
  void PrintProjectIndex();
  void PrintContents();
  void PrintUnitGraph();
  void PrintCrossReference();
  // From LinkLine: names the place of a line that the cross-reference leads to.
  void AnchorIndexedLine();
  // The rows of the contents (of ProjectIndex::listed), the cross-reference and
  // the graph's pages, composed before any is printed.
  void ComposeContents();
  void ComposeCrossReference();
  void ComposeUnitGraph();
  static std::size_t ContentsRows(std::size_t documents);
  void PrintIndexRows(std::string_view title, const std::vector<IndexRow>& rows);
  // shared_ptr: ProjectIndex is complete only where it is used.
  std::shared_ptr<ProjectIndex> project_index_;

  // The text listing (src/listings/text_listing.cpp). Prints lines from up to
  // to of lines as the listing prints them; a line that is split is cut in the
  // line buffer when split_in_place, else left whole.
  void PrintTextLines(const TStrings& lines, int from, int to, bool split_in_place);
  // The printed lines line index of lines takes in boxed mode: a split line's
  // continuation's too, each part wrapped.
  int PrintedTextLines(const TStrings& lines, int index);
  // The same for every line, into counted, counted on worker threads
  // (src/listings/text_pages_ahead.cpp), kCountedMost for that many or more
  // (counted again here); false, counting nothing, when they are counted here.
  static constexpr int kCountedMost = 255;
  bool CountTextLinesAhead(std::vector<std::uint8_t>& counted);
  // Cuts each line that is split in the line buffer, as printing it there does.
  void SplitTextLines();
  // A page that a line begins at the top of (both from 0), every so many pages
  // (the first after three times as many: the characters most pages show come
  // first on them).
  struct TextPageStart {
    int line, page;
  };
  static constexpr int kTextPagesAtOnce = 8;
  // The boxed text listing's pages from starts on drawn on worker threads,
  // ahead of this one, which puts them in order and ends the job
  // (src/listings/text_pages_ahead.cpp); false, printing nothing, when they
  // must be drawn here.
  bool PrintTextPagesAhead(const std::vector<TextPageStart>& starts);

  void PrintClauseProject(std::string_view keyword);
  void PrintUnitList(const std::vector<std::string>& titles);
  // The unit listings of a project laid out on workers threads, ahead of this
  // one, which prints them in order (src/listings/units_ahead.cpp); false,
  // printing nothing, when this command's listings must be laid out here.
  bool PrintUnitsAhead(const std::vector<std::string>& titles);
  // The title a unit of UnitList is printed under (titles as for PrintUnitList).
  std::string UnitTitle(const std::vector<std::string>& titles, int unit) const;
  // Sets the status line to a form listing's failure and tells the sink.
  void FormFailed(std::string message, CommandOutcome outcome);

  // Reads a unit's file for what the listing must know before its first page:
  // its lines, pages and encoding, and its trace. A file shorter than
  // stream_from_bytes_ is held in the line buffer (true); a longer one is left
  // to be read again as it is printed.
  bool CountUnitFile(FileTrace& trace);
  // Reads on until the lines the line at State.LineIndex looks at are there,
  // and gives back the ones before the line before it.
  void ReadUnitLinesAhead(LineFile& file);
  // The lines of a long unit listing from State.LineIndex on, laid out and
  // drawn on worker threads a run of pages each, while this thread gathers the
  // summary's material and notes where each run starts, then puts the runs'
  // pages in order (src/listings/unit_pages_ahead.cpp); false, printing
  // nothing, when they are printed here. file: where the lines come from when
  // the line buffer does not hold them all.
  bool PrintUnitPagesAhead(LineFile* file);

  // Whose form the form listing prints: the unit's display name, empty for a
  // form chosen as such; and whether the unit is one of a project's.
  std::string form_unit_;
  bool in_unit_walk_ = false;
  std::uint64_t stream_from_bytes_ = kStreamBytes;
  // The lines shorter than kReadLimit bytes that take more than one printed
  // line in Windows-1252 text, in order, each with how many more, as
  // CountUnitFile counted them in boxed mode (wraps_counted_).
  std::vector<std::pair<int, int>> wrapped_lines_;
  bool wraps_counted_ = false;
  // The comment the project line read last ended inside.
  OpenComment project_comment_ = OpenComment::kNone;
};

}  // namespace qpl
