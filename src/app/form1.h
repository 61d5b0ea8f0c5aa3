#pragma once
// TForm1: the model of the main window. It holds the window's components as plain
// objects, the listing state, and every operation as a member function without
// arguments. The operations are defined in the folder of their subsystem:
//   src/app/form1.cpp           construction, the Print command
//   src/app/options.cpp         FormCreate, Help, Exit, the option interlock
//   src/engine/page_layout.cpp  LoadFile .. AdvanceLine
//   src/engine/renderer.cpp     BeginSourceLine, RenderLine and the drawing of styled lines
//   src/engine/report.cpp       PrintReport
//   src/listings/*.cpp          one file per listing

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_ending.h"
#include "app/components.h"
#include "app/print_option.h"
#include "engine/line_wrap.h"
#include "engine/listing_state.h"
#include "engine/pascal_style.h"
#include "listings/uses_clause.h"
#include "platform/application.h"
#include "platform/canvas.h"
#include "platform/dialogs.h"
#include "platform/printer_text.h"
#include "platform/runtime.h"
#include "platform/source_changes.h"
#include "platform/table.h"

namespace qpl {

struct IndexRow;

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

// What the window reaches the host through. All must outlive the form.
struct FormServices {
  Printer* printer = nullptr;
  Application* application = nullptr;
  TOpenDialog* open_dialog = nullptr;
  TPrintDialog* print_dialog = nullptr;
  Clock* clock = nullptr;
  // What the listed files are compared with, their changes marked; nullptr:
  // they are not (qpl-print --changes).
  ChangeSource* changes = nullptr;
  // With changes: of a unit only the routines that changed are printed.
  bool changes_only = false;
  // Full path of the settings file; empty: THEQPL32.INI in the XDG config folder.
  std::string settings_path;
  // Folders besides the recorded one that may hold the help file, in the order
  // Help tries them (the program's own, HelpFoldersFor); empty: only the recorded one.
  std::vector<std::string> help_folders;
};

class TForm1 {
  FormServices services_;  // first: the members below are built from it

 public:
  explicit TForm1(const FormServices& services);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Event handlers.
  void FormCreate();
  void BitBtn1Click();  // Print
  void BitBtn2Click();  // Help
  void BitBtn3Click();  // Exit
  void CheckBox1Click();
  void CheckBox5Click();

  // Print job and page layout.
  // A file of at least this many bytes takes a while to load: the gauge shows
  // how much of it is read, and messages are processed on the way.
  static constexpr std::uint64_t kLoadGaugeBytes = std::uint64_t{8} << 20;
  void LoadFile();
  void CountPages();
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

  // Report listing.
  void PrintReport();

  // Listings.
  void PrintUnit();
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

  // A kind of file the Print command lists: its name, the extension in small
  // letters, and the listing that prints it.
  struct FileKind {
    const char* name;
    void (TForm1::*listing)();
  };
  // Every kind the Print command lists, in the file chooser's order: the one
  // place that names them.
  static std::span<const FileKind> FileKinds();
  // The kind a path names by its last three characters, upper-cased: a kind's
  // name upper-cased, a two-letter one with its dot before it (".PP"). nullptr
  // for any other file.
  static const FileKind* KindOfPath(std::string_view path);

  // What a project listing with Cross-reference on gathers (listings/project_index.h).
  struct ProjectIndex;

  // The check box that shows the option (kOptionBoxes).
  TCheckBox& CheckBoxOf(PrintOption option);
  const TCheckBox& CheckBoxOf(PrintOption option) const;

  // True while a Print command runs; a second one is refused.
  bool Busy() const { return busy_; }
  // How the last Print command ended (kRunning while one runs).
  CommandOutcome LastOutcome() const { return outcome_; }

  // Asks the running Print command to stop (the Stop button, Escape, closing the
  // window, a signal in qpl-print). It stops where messages are next processed:
  // its print job is abandoned as a failed command's is, the options panel shows
  // again and the status reads "Stopped". Without a running command it does
  // nothing. Only sets atomic flags, so a signal handler may call it. The
  // process's stop request (stop.h) is made too, for the printer that is
  // sending a job, and forgotten when the command ends.
  void RequestStop();
  bool StopRequested() const { return stop_requested_; }

  // The components.
  std::string Caption = "QPL  [32b V1.0]";
  TEdit Edit1;
  TGauge Gauge1;
  TPanel Panel1, Panel2;
  TLabel Label2, Label3, Label4, Label5, Label6, Label7;
  TCheckBox CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6;
  TButton BitBtn1, BitBtn2, BitBtn3;
  // Stop, on the progress panel.
  TButton BitBtn4;
  TMemo memo1;
  TListBox ListBox1, ListBox2, ListBox3, ListBox4, ListBox5, ListBox6;
  TTable Table1;

  // The work lists and the line buffer, by their roles.
  TStrings& UnitList = ListBox1.Items;
  TStrings& TableList = ListBox2.Items;
  TStrings& ProcedureList = ListBox3.Items;
  TStrings& RecordList = ListBox4.Items;
  TStrings& VariableList = ListBox5.Items;
  TStrings& ConstantList = ListBox6.Items;
  TStrings& LineBuffer = memo1.Lines;

  ListingState State;
  // Called with each form listing's failure as it happens; may be empty.
  std::function<void(const ListingFailure&)> OnListingFailure;
  // How Pascal source is read and styled: today's Delphi and Free Pascal, or the
  // classic character machine. From the settings file (Syntax=classic).
  pascal::Syntax Syntax = pascal::Syntax::kToday;
  // Cross-reference: a project listing ends with its contents, its unit graph and
  // the cross-reference of its identifiers. From the settings file (XRef=1).
  bool CrossReference = false;
  // The running page number a Print command starts from. A front end that
  // prints several files as one command carries it on from file to file.
  int FirstRunningPage = 1;
  std::string HelpDirectory;
  // The canvas font the listings' text is drawn in: Times, or a monospaced face
  // for sources aligned with blanks ("Font=mono" in the settings, --font mono).
  // The page header and footer are Times either way.
  std::string BodyFontName = "Times New Roman";

  // Services.
  Printer& printer() { return *services_.printer; }
  Canvas& canvas() { return services_.printer->GetCanvas(); }
  Application& application() { return *services_.application; }
  const FormServices& services() const { return services_; }
  // The printer text channel.
  qpl::PrinterText PrinterText{*services_.printer};

 private:
  void SetupComponents();
  void StartListingCounters();
  // The date of a file last written then, as the page header shows it.
  std::string FileDateText(std::time_t written) const;
  // Shows text on the status line and records the outcome it stands for.
  void SetStatus(std::string text, CommandOutcome outcome);
  void PrintClauseProject(std::string_view keyword);
  void PrintUnitList(const std::vector<std::string>& titles);
  bool Option(PrintOption option) const { return CheckBoxOf(option).Checked(); }
  bool IncludeDfm() const { return Option(PrintOption::IncludeDfm); }
  bool Boxed() const { return Option(PrintOption::Boxed); }
  bool Numbered() const { return Option(PrintOption::Numbered); }
  bool Summary() const { return Option(PrintOption::Summary); }
  bool DbStructure() const { return Option(PrintOption::DbStructure); }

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
  // The source line renderer (src/engine/renderer.cpp). StyleSourceLine runs the
  // styling step on line LineIndex into styled_; RenderLine draws it, styling it
  // first unless the declaration scan already has.
  void StyleSourceLine();
  void RecordHeading();
  // The bookmark's title of the heading on line LineIndex.
  std::string HeadingTitle() const;
  void DrawStyledLine();
  void DrawClassicLine();
  void DrawStyledPieces(std::size_t underline_from);
  pascal::StyledLine styled_;
  int styled_index_ = -1;  // the line styled_ holds; -1: none

  // Processes the window's messages, then ends the command if a stop was asked for.
  void ProcessMessages();
  // Ends a Print command that error (null: a stop request after its last page)
  // ended early, as EndingOf says: a stop keeps nothing and sets the status; a
  // failure is thrown on to the front end.
  void EndEarly(const std::exception_ptr& error);

  // Cross-reference (src/listings/project_index.cpp, contents.cpp, unit_graph.cpp,
  // xref_listing.cpp): a project's contents, unit graph and cross-reference.
  // Notes a document as it begins, for the contents (from DescribeDocument).
  void NoteDocument(DocumentKind kind, std::string_view title);
  // Before a project's units: reads them all, then prints the contents when its
  // pages can be foretold. titles as for PrintUnitList.
  void PrepareProjectIndex(const std::vector<std::string>& titles);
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

  std::atomic<bool> busy_ = false;
  std::atomic<bool> stop_requested_ = false;
  // Whether RequestStop made the process's stop request.
  std::atomic<bool> made_stop_request_ = false;
  CommandOutcome outcome_ = CommandOutcome::kNone;
  // The unit listings of the command so far: their lines' places are named by it.
  int listing_serial_ = 0;
  bool procedure_bookmarks_ = false;
  // The place the next unit listing's first page is named, for a project's link.
  std::string unit_anchor_;
  // The file the command was started on, as the file chooser gave it.
  std::string command_file_;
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
  // Whose form the form listing prints: the unit's display name, empty for a
  // form chosen as such; and whether the unit is one of a project's.
  std::string form_unit_;
  bool in_unit_walk_ = false;
  // Sets the status line to a form listing's failure and tells OnListingFailure.
  void FormFailed(std::string message, CommandOutcome outcome);
  // The comment the project line read last ended inside.
  OpenComment project_comment_ = OpenComment::kNone;
  // How the file being listed changed; nullopt: it is not compared.
  std::optional<LineChanges> changes_;
  // With --changes-only, by line: whether it is printed.
  std::vector<bool> printed_lines_;
  // The headings of the routines that changed, in the numbered form.
  std::vector<std::string> changed_routines_;
  // The units of the project's UnitList left out as unchanged, by index.
  std::vector<int> unchanged_units_;
  // What the next report is.
  DocumentKind report_kind_ = DocumentKind::Summary;
  // The report line that names the file or table (a host path); -1: none.
  int report_name_line_ = -1;
  // The line being rendered: where it continues, and the next continuation.
  WrapPlan wrap_;
  std::size_t wrap_next_ = 0;
  // The widest each byte may be drawn in the body face (any style), the widest
  // of all, its tab stop, and the face they are of: a line that fits at these
  // widths fits unmeasured.
  std::array<int, 256> widest_of_{};
  int widest_byte_ = 0;
  int widest_tab_stop_ = 0;
  std::string widest_font_;
  // Whether text surely fits without measuring it: each byte at its widest
  // (a byte of a UTF-8 sequence at the widest of all), tabs at their stops.
  bool SurelyFits(std::string_view text, TextEncoding encoding);
};

// The check box of each print option, in the order of PrintOption.
inline constexpr TCheckBox TForm1::*kOptionBoxes[] = {
    &TForm1::CheckBox1,  // IncludeDfm
    &TForm1::CheckBox2,  // Boxed
    &TForm1::CheckBox3,  // Numbered
    &TForm1::CheckBox4,  // Summary
    &TForm1::CheckBox5,  // DbStructure
    &TForm1::CheckBox6,  // Form
};
static_assert(std::size(kOptionBoxes) == static_cast<std::size_t>(PrintOption::Form) + 1);

inline TCheckBox& TForm1::CheckBoxOf(PrintOption option) {
  return this->*kOptionBoxes[static_cast<std::size_t>(option)];
}

inline const TCheckBox& TForm1::CheckBoxOf(PrintOption option) const {
  return this->*kOptionBoxes[static_cast<std::size_t>(option)];
}

}  // namespace qpl
