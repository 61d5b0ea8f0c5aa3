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

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"
#include "app/print_option.h"
#include "engine/listing_state.h"
#include "engine/pascal_style.h"
#include "platform/application.h"
#include "platform/canvas.h"
#include "platform/dialogs.h"
#include "platform/printer_text.h"
#include "platform/runtime.h"
#include "platform/table.h"

namespace qpl {

struct IndexRow;

// How the last Print command ended. It is set together with the status line's
// text (TForm1::SetStatus), so that a front end asks it instead of reading the
// text, which may hold any file name.
enum class CommandOutcome {
  kNone,              // no command has run
  kRunning,           // a listing is under way: the status line names its file
  kDone,              // "Done!"
  kMissingForm,       // "<form> file not find!"
  kConversionFailed,  // "Unexpected ERROR!": the form could not be converted
  kRefused,           // "Can't print this file...": no listing prints its kind
  kCancelled,         // a dialog was cancelled: nothing printed, the text as it was
  kStopped,           // "Stopped": RequestStop ended it
  kFailed,            // a failure ended it; the front end shows its message
};

// What the window reaches the host through. All must outlive the form.
struct FormServices {
  Printer* printer = nullptr;
  Application* application = nullptr;
  TOpenDialog* open_dialog = nullptr;
  TPrintDialog* print_dialog = nullptr;
  Clock* clock = nullptr;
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

  // Navigation (src/engine/page_layout.cpp): tells the printer what the document
  // just opened is; a unit listing's procedure headings become bookmarks.
  void DescribeDocument(DocumentKind kind);
  // The top of the line being printed, on the current page.
  int LineTop() const;
  // The name of the place of a line (from 1) of the current unit listing.
  std::string LineAnchor(int line) const;
  // Makes the line being printed a link, when line_links_ names its target.
  void LinkLine();

  // The source line renderer (src/engine/renderer.cpp). StyleSourceLine runs the
  // styling step on line LineIndex into styled_; RenderLine draws it, styling it
  // first unless the declaration scan already has.
  void StyleSourceLine();
  void RecordHeading();
  void DrawStyledLine();
  void DrawClassicLine();
  pascal::StyledLine styled_;
  int styled_index_ = -1;  // the line styled_ holds; -1: none

  // Processes the window's messages, then ends the command if a stop was asked for.
  void ProcessMessages();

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
  // What the next report is.
  DocumentKind report_kind_ = DocumentKind::Summary;
  // The report line that names the file or table (a host path); -1: none.
  int report_name_line_ = -1;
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
