#pragma once
// TForm1: the model of the main window. It holds the window's components as plain
// objects, the options, and the window's commands: Print (BitBtn1Click), which
// picks the listing for the chosen file and runs it through the listing engine,
// Help and Exit. The listings (src/listings/listings.h) see the window through
// the two interfaces it implements: its check boxes as the listing options, its
// status line, gauge, counters and options panel as the listing sink.
//   src/app/form1.cpp           construction, the Print command, the sink
//   src/app/options.cpp         FormCreate, Help, Exit, the option interlock

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_ending.h"
#include "app/components.h"
#include "engine/listing_engine.h"
#include "engine/print_option.h"
#include "formats/table.h"
#include "host/application.h"
#include "host/dialogs.h"
#include "host/runtime.h"
#include "host/source_changes.h"
#include "listings/listings.h"
#include "printing/canvas.h"

namespace qpl {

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

class TForm1 : private ListingOptions, private ListingSink {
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

  // A kind of file the Print command lists: its name, the extension in small
  // letters, and the listing that prints it.
  struct FileKind {
    const char* name;
    void (Listings::*listing)();
  };
  // Every kind the Print command lists, in the file chooser's order: the one
  // place that names them.
  static std::span<const FileKind> FileKinds();
  // The kind a path names by its last three characters, upper-cased: a kind's
  // name upper-cased, a two-letter one with its dot before it (".PP"). nullptr
  // for any other file.
  static const FileKind* KindOfPath(std::string_view path);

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

  Printer& printer() { return *services_.printer; }
  Application& application() { return *services_.application; }
  const FormServices& services() const { return services_; }

  // The listings, over the work lists and the line buffer above; the Print
  // command runs them.
  Listings listing;

 private:
  void SetupComponents();
  // Shows text on the status line and records the outcome it stands for.
  void SetStatus(std::string text, CommandOutcome outcome);
  bool Option(PrintOption option) const override { return CheckBoxOf(option).Checked(); }
  bool IncludeDfm() const { return Option(PrintOption::IncludeDfm); }
  bool DbStructure() const { return Option(PrintOption::DbStructure); }

  // The listing options: the check boxes, the syntax and the body face.
  pascal::Syntax SourceSyntax() const override { return Syntax; }
  const std::string& BodyFont() const override { return BodyFontName; }
  bool CrossReferenceOn() const override { return CrossReference; }
  // The listing sink: the status line, the gauge, the counters, the options
  // panel, and the window's messages.
  void ShowStatus(std::string text, CommandOutcome outcome) override {
    SetStatus(std::move(text), outcome);
  }
  void ShowProgress(int percent) override { Gauge1.SetProgress(percent); }
  void ShowPageCount(int pages) override { Label5.Caption = std::to_string(pages); }
  void ShowLineCount(int lines) override { Label6.Caption = std::to_string(lines); }
  void ShowPrintingPage(int page) override { Label7.Caption = std::to_string(page); }
  void ShowOptions(bool shown) override { Panel1.Visible = shown; }
  // Processes the window's messages, then ends the command if a stop was asked for.
  void ProcessMessages() override;
  void ListingFailed(const ListingFailure& failure) override {
    if (OnListingFailure) OnListingFailure(failure);
  }

  // Ends a Print command that error (null: a stop request after its last page)
  // ended early, as EndingOf says: a stop keeps nothing and sets the status; a
  // failure is thrown on to the front end.
  void EndEarly(const std::exception_ptr& error);

  std::atomic<bool> busy_ = false;
  std::atomic<bool> stop_requested_ = false;
  // Whether RequestStop made the process's stop request.
  std::atomic<bool> made_stop_request_ = false;
  CommandOutcome outcome_ = CommandOutcome::kNone;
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
