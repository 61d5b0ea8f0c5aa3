#pragma once
// The listing engine: the print job and the page (src/engine/page_layout.cpp),
// the source line renderer's drawing step (src/engine/renderer.cpp), the report
// listing (src/engine/report.cpp) and the marks of changes since an older version
// (src/engine/changes.cpp). It owns the listing state and works on the line
// buffer and the work lists it is given; it reads its options and reports its
// status and progress through the two interfaces below, so that it knows no
// window.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/command_outcome.h"
#include "engine/line_wrap.h"
#include "engine/listing_state.h"
#include "engine/pascal_style.h"
#include "engine/print_option.h"
#include "engine/text_lines.h"
#include "host/runtime.h"
#include "host/source_changes.h"
#include "printing/canvas.h"
#include "printing/printer_text.h"

namespace qpl {

// A form listing that ended in its failure message, told as it happens: the
// status line may hold another text by the end of the command.
struct ListingFailure {
  CommandOutcome outcome;  // kMissingForm or kConversionFailed
  std::string message;     // the status line's text
  std::string form;        // the form file's name, as looked for
  // The unit the form was looked for after, by its display name; empty for a
  // form file chosen as such.
  std::string unit;
  bool in_project = false;  // that unit is one of a project's
};

// What a page header shows but its running page number.
struct PageHeading {
  int unit_page = 0, page_count = 0;
  std::string display_name, file_date, print_time;
};

// Draws the page header and footer of heading with that running page number,
// labels the page with it; leaves the canvas in the header's font.
void DrawPageHeading(Printer& printer, Canvas& c, const PageHeading& heading, int running_page);

class DocumentRecording;

// What a listing is printed with: the options as they stand when it reads them
// (the window's check boxes, qpl-print's flags).
class ListingOptions {
 public:
  virtual ~ListingOptions() = default;
  virtual bool Option(PrintOption option) const = 0;
  // How Pascal source is read and styled.
  virtual pascal::Syntax SourceSyntax() const = 0;
  // The canvas font the listings' text is drawn in; the page header and footer
  // are Times either way.
  virtual const std::string& BodyFont() const = 0;
  // Whether a project listing ends with its contents, its unit graph and the
  // cross-reference of its identifiers.
  virtual bool CrossReferenceOn() const = 0;
};

// Where a listing shows how far it is: the window's status line, gauge, counters
// and options panel, or qpl-print's terminal.
class ListingSink {
 public:
  virtual ~ListingSink() = default;
  // The status line's text, and the outcome it stands for.
  virtual void ShowStatus(std::string text, CommandOutcome outcome) = 0;
  // The share of the listing printed, from 0 to 100.
  virtual void ShowProgress(int percent) = 0;
  virtual void ShowPageCount(int pages) = 0;
  virtual void ShowLineCount(int lines) = 0;
  // The page of the listing being printed.
  virtual void ShowPrintingPage(int page) = 0;
  // The options are shown between print jobs and hidden while one is open.
  virtual void ShowOptions(bool shown) = 0;
  // Lets the view take its messages; throws EStopped when the command is to stop.
  virtual void ProcessMessages() = 0;
  // A form listing ended in its failure message.
  virtual void ListingFailed(const ListingFailure& failure) = 0;
};

// The host the engine prints through. All must outlive the engine.
struct ListingServices {
  Printer* printer = nullptr;
  Clock* clock = nullptr;
  // What the listed files are compared with, their changes marked; nullptr:
  // they are not.
  ChangeSource* changes = nullptr;
  // With changes: of a unit only the routines that changed are printed.
  bool changes_only = false;
};

// The line buffer and the work lists, by their roles. They belong to the caller
// (the window shows them as its memo and list boxes).
struct ListingLists {
  TStrings& UnitList;
  TStrings& TableList;
  TStrings& ProcedureList;
  TStrings& RecordList;
  TStrings& VariableList;
  TStrings& ConstantList;
  TStrings& LineBuffer;
};

class ListingEngine {
 public:
  ListingEngine(const ListingServices& services, const ListingLists& lists,
                const ListingOptions& options, ListingSink& sink);
  ListingEngine(const ListingEngine&) = delete;
  ListingEngine& operator=(const ListingEngine&) = delete;
  virtual ~ListingEngine() = default;

  // Starts a command on the file the file chooser gave, shown under shown_as
  // (empty: under its name): the lists emptied, the state set for its first
  // listing, the running pages counted from first_running_page.
  void BeginCommand(const std::string& file, const std::string& shown_as, int first_running_page);
  // Tells the printer what the command is: its title and subject.
  void DescribeCommand();

  // Print job and page layout.
  // A file of at least this many bytes takes a while to load: the gauge shows
  // how much of it is read, and messages are processed on the way.
  static constexpr std::uint64_t kLoadGaugeBytes = std::uint64_t{8} << 20;
  // count_pages false: the listing counts its pages itself (State.PageCount
  // is not set, nor shown).
  void LoadFile(bool count_pages = true);
  // LoadFile's load when the listing has read the file's lines already
  // (LinesReadAhead); false, the buffer empty, when it has not.
  bool LoadLinesReadAhead(bool count_pages = true);
  void CountPages();
  // The end of a load: the text trimmed to its encoding, the file's date, the counters.
  void FinishLoad(bool count_pages);
  // The page count of a listing of that many printed lines.
  void SetPageCount(int lines);
  void OpenPrintJob();
  void ClosePrintJob();
  void PrintPageHeader();
  void StartNewPage();
  void PrintLineNumber();
  void BreakPageIfFull();
  void AdvanceLine();

  // Source line renderer.
  void BeginSourceLine();
  void RenderLine();

  // Report listing: the lines in the line buffer as a print document of its own.
  void PrintReport();

  // Laid out ahead (document_recording.h): this engine prints into recording,
  // its page headers kept for the replay; nullptr: it prints as usual.
  void RecordInto(DocumentRecording* recording) { recording_ = recording; }
  bool Recording() const { return recording_ != nullptr; }
  // Does on this engine's printer, canvas and sink what recording holds, in
  // order, the page headers with the running pages of this engine's State.
  // With drawn, the pages are those a drafter of the printer drew from the
  // recording (with these running pages), put in place of its drawing.
  void Replay(const DocumentRecording& recording, DrawnPages* drawn = nullptr);

  ListingState State;

  // The work lists and the line buffer.
  TStrings& UnitList;
  TStrings& TableList;
  TStrings& ProcedureList;
  TStrings& RecordList;
  TStrings& VariableList;
  TStrings& ConstantList;
  TStrings& LineBuffer;

  Printer& printer() { return *services_.printer; }
  Canvas& canvas() { return services_.printer->GetCanvas(); }
  const ListingServices& services() const { return services_; }
  // The printer text channel.
  qpl::PrinterText PrinterText;

 protected:
  ListingSink& sink() { return sink_; }
  void ProcessMessages() { sink_.ProcessMessages(); }
  void SetStatus(std::string text, CommandOutcome outcome) {
    sink_.ShowStatus(std::move(text), outcome);
  }
  void StartListingCounters(bool count_pages = true);
  // As StartListingCounters, State.LineCount and State.PageCount set already
  // (show_page_count false: the page count is not shown).
  void StartCountedListing(bool show_page_count = true);
  // The date of a file last written then, as the page header shows it.
  std::string FileDateText(std::time_t written) const;
  bool Option(PrintOption option) const { return options_.Option(option); }
  const ListingOptions& options() const { return options_; }
  bool IncludeDfm() const { return Option(PrintOption::IncludeDfm); }
  bool Boxed() const { return Option(PrintOption::Boxed); }
  bool Numbered() const { return Option(PrintOption::Numbered); }
  bool Summary() const { return Option(PrintOption::Summary); }
  bool DbStructure() const { return Option(PrintOption::DbStructure); }
  pascal::Syntax syntax() const { return options_.SourceSyntax(); }
  const std::string& body_font() const { return options_.BodyFont(); }
  bool cross_reference() const { return options_.CrossReferenceOn(); }

  // What a listing built on the engine adds as a document begins (after
  // DescribeDocument has told the printer) and as a line is reached (before
  // LinkLine links it); nothing here.
  virtual void DocumentBegun(DocumentKind kind) { (void)kind; }
  virtual void LineReached() {}
  // The lines of the file State.FileName when a listing built on the engine
  // has read them already, added to lines in place of reading the file again
  // (a file whose load shows no progress); false, adding nothing, when it has
  // not.
  virtual bool LinesReadAhead(TStrings& lines, bool& utf8) {
    (void)lines;
    (void)utf8;
    return false;
  }

  // Changes since an older version (src/engine/changes.cpp).
  // Compares the file just loaded with its old version, when the command
  // compares; sets PageCount for the lines and removed lines to be printed,
  // of only the routines that changed when routines_only.
  void CompareWithOld(bool routines_only = false);
  // Whether line index of the loaded file is printed (--changes-only).
  bool LinePrinted(int index) const;
  // The removed lines that stood before line LineIndex, each as a line of its
  // own, struck through in a smaller face, with their count in the margin.
  void PrintRemovedLines();
  // The bar in the left margin of a line that changed or was added.
  void MarkChangedLine();
  // For a project line that names a unit without change: the bookmark that
  // says so; the unit is then left out.
  void NoteUnchangedUnit();
  // A bookmark under the document just opened for a file that is new or was
  // renamed since the old version.
  void NoteFileChange();
  // Whether the unit of that index in UnitList is left out as unchanged.
  bool UnitUnchanged(int unit) const;

  // Navigation (src/engine/page_layout.cpp): tells the printer what the document
  // just opened is; a unit listing's procedure headings become bookmarks.
  void DescribeDocument(DocumentKind kind);
  // How a bookmark names a file: relative to the chosen file's folder, with "/"
  // between folders.
  std::string BookmarkName(const std::string& name) const;
  // Gives the printer the file of the document just opened, when it keeps them.
  void AttachSource(const std::string& path);
  // The top of the line being printed, on the current page.
  int LineTop() const;
  // The name of the place of a line (from 1) of the current unit listing.
  std::string LineAnchor(int line) const;
  // Makes the line being printed a link, when line_links_ names its target.
  void LinkLine();

  // Wrapping in boxed mode (src/engine/renderer.cpp). How a line of text in the
  // given encoding breaks into printed lines in the body face: measured at the
  // widest of its plain, bold and italic styles for source the renderer styles,
  // in the plain style alone for plain text.
  WrapPlan PlanWrap(std::string_view text, TextEncoding encoding, bool styled = true);
  // The printed lines a line takes in boxed mode: 1 and its continuations.
  int PrintedLines(std::string_view text, TextEncoding encoding, bool styled = true) {
    return 1 + static_cast<int>(PlanWrap(text, encoding, styled).starts.size());
  }
  // Goes on to the next printed line of the line being printed: the page breaks
  // when it is full, and the margin shows the continuation mark.
  void ContinueLine();
  // The distance between tab stops in boxed mode: eight average widths of the
  // plain body face.
  int TabStop();
  // Draws a text line of the text listing in boxed mode, tabs at their stops,
  // wrapped as PlanWrap says.
  void DrawTextLine(std::string_view text);
  // The styling step (pascal_style.h) on line LineIndex, into styled_; RenderLine
  // draws it, styling it first unless the declaration scan already has.
  void StyleSourceLine();
  pascal::StyledLine styled_;
  int styled_index_ = -1;  // the line styled_ holds; -1: none

  // The unit listings of the command so far: their lines' places are named by it.
  int listing_serial_ = 0;
  // Whether the headings of the listing being printed become bookmarks.
  bool procedure_bookmarks_ = false;
  // The place the next unit listing's first page is named, for a project's link.
  std::string unit_anchor_;
  // Where a line of the document being printed links to: a unit of the project,
  // or a line of a unit listing.
  struct LineLink {
    int line;       // the line's index
    int unit = -1;  // the unit of that number; -1: the line below
    int listing = 0, target = 0;
    int entry = -1;  // an entry of the cross-reference; -1: none
  };
  // By line index; most lines link nowhere and have no entry.
  std::vector<LineLink> line_links_;
  // How the file being listed changed; nullopt: it is not compared.
  std::optional<LineChanges> changes_;
  // The headings of the routines that changed, in the numbered form.
  std::vector<std::string> changed_routines_;
  // The units of the project's UnitList left out as unchanged, by index.
  std::vector<int> unchanged_units_;
  // With --changes-only, by line: whether it is printed.
  std::vector<bool> printed_lines_;
  // What the next report is.
  DocumentKind report_kind_ = DocumentKind::Summary;
  // The report line that names the file or table (a host path); -1: none.
  int report_name_line_ = -1;

 private:
  // The drawing step of the renderer: line LineIndex drawn as the styling step
  // styled it, its runs each in its style and its headings boxed or underlined.
  void RecordHeading();
  // The bookmark's title of the heading on line LineIndex.
  std::string HeadingTitle() const;
  void DrawStyledLine(const pascal::StyledLine& styled);
  void DrawClassicLine(const pascal::StyledLine& styled);
  void DrawStyledPieces(const pascal::StyledLine& styled, std::size_t underline_from);
  // Whether BodyWidth may take the width tables for the canvas font.
  bool WidthsFromTables();
  // The width of text in the body face in style (plain, bold or italic), the
  // canvas font's style.
  int BodyWidth(std::string_view text, TFontStyles style, bool tables);

  ListingServices services_;
  DocumentRecording* recording_ = nullptr;
  const ListingOptions& options_;
  ListingSink& sink_;
  // The line being rendered: where it continues, and the next continuation.
  WrapPlan wrap_;
  std::size_t wrap_next_ = 0;
  // The widest each byte may be drawn in the body face (any style), the widest
  // of all, its tab stop, and the face they are of: a line that fits at these
  // widths fits unmeasured.
  std::array<int, 256> widest_of_{};
  // Each byte's width alone in the body face, plain, bold and italic, as
  // Windows-1252 draws it (in UTF-8 the ASCII ones are the same characters).
  std::array<std::array<int, 256>, 3> byte_width_{};
  // The glyphs of the line PlanWrap measures, kept for the next.
  std::vector<WrapGlyph> wrap_glyphs_;
  // A piece of a line DrawStyledPieces draws: its printed line (from 0), where
  // it starts, its bytes and its style; the list is kept from line to line.
  struct StyledPiece {
    std::size_t printed;
    int x;
    std::uint32_t begin, end;
    TFontStyles style;
  };
  std::vector<StyledPiece> pieces_;
  int widest_byte_ = 0;
  // widest_of_ with the bytes of UTF-8 sequences at widest_byte_.
  std::array<int, 256> widest_utf8_of_{};
  int widest_tab_stop_ = 0;
  // The widest of widest_of_, and the plain body face's average width.
  int widest_single_ = 0;
  int body_average_ = 0;
  // The width every byte below 0x80 has in widest_of_, and every byte; 0: they differ.
  int same_ascii_width_ = 0;
  int same_byte_width_ = 0;
  std::string widest_font_;
  // Whether the canvas measures a text of printable ASCII characters in the body
  // face as the sum of byte_width_.
  bool widths_add_ = false;
  // byte_width_ for the printable ASCII characters, kNotInTables for the other
  // bytes, so that one sum says whether a run's width is in the tables.
  static constexpr int kNotInTables = -(1 << 24);
  std::array<std::array<int, 256>, 3> run_width_{};
  // Whether text surely fits without measuring it: each byte at its widest
  // (a byte of a UTF-8 sequence at the widest of all), tabs at their stops.
  bool SurelyFits(std::string_view text, TextEncoding encoding);
};

}  // namespace qpl
