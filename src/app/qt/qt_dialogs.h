#pragma once
// The Print command's dialogs on the desktop, and the printer they configure.

#include <QPageSize>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/window_state.h"
#include "platform/canvas.h"
#include "platform/cups_job.h"
#include "platform/dialogs.h"
#include "platform/paper.h"

class QPrinter;

namespace qpl {

// A filter in the form "label|patterns|label|patterns", patterns separated
// by ";", as Qt name filters "label (patterns)". The label is shown as it is
// (QFileDialog::HideNameFilterDetails hides the added patterns).
QStringList QtNameFilters(const std::string& filter);

// The file chooser's filters: "All listable files" (every kind the Print
// command lists) first, then the entries of kOpenDialogFilter, then "All files".
QStringList OpenDialogFilters();

// The Qt page size of a paper size, and the paper size of a Qt page size
// (nullopt for one that is none of PaperSize's).
QPageSize QtPageSize(PaperSize paper);
std::optional<PaperSize> PaperOfPageSize(const QPageSize& page);

// The further job options a print dialog left on printer (its options page:
// pages per sheet, banners and the like), as NAME=VALUE pairs for
// CupsJobOptions::options; those that the job sets from the dialog's other
// choices (media, copies, collation, sides, page ranges) are left out.
std::vector<std::pair<std::string, std::string>> CupsOptionsOf(QPrinter& printer);

// The printer of the window: it prints on the CUPS queue (CupsPrinter, as
// qpl-print does) or into the PDF file last chosen in the printer dialog (the
// system's default queue before that). While a job is sent, the window's events
// are processed, so that its Stop stops the send.
class DialogPrinter : public Printer {
 public:
  DialogPrinter();
  ~DialogPrinter() override;
  // Only between print jobs: the printer dialog is shown before any job of a command.
  void UseCups(const std::string& printer_name, PaperSize paper, CupsJobOptions job = {});
  // The job options of the printer last chosen (what the dialog set).
  const CupsJobOptions& Job() const { return job_; }
  void UsePdf(const std::string& path, PaperSize paper);
  Printer& Current() { return *current_; }
  bool ToPdf() const { return to_pdf_; }
  const std::string& Target() const { return target_; }

  Canvas& GetCanvas() override { return current_->GetCanvas(); }
  int PageWidth() const override { return current_->PageWidth(); }
  int PageHeight() const override { return current_->PageHeight(); }
  void EndCommand(bool ok) override { current_->EndCommand(ok); }
  void DescribeCommand(const CommandInfo& info) override { current_->DescribeCommand(info); }
  void DescribeDocument(DocumentKind kind, std::string_view title) override {
    current_->DescribeDocument(kind, title);
  }
  void AddHeading(std::string_view title, int y, std::string_view anchor) override {
    current_->AddHeading(title, y, anchor);
  }
  void AddAnchor(std::string_view anchor, int y) override { current_->AddAnchor(anchor, y); }
  void LabelPage(int number) override { current_->LabelPage(number); }
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override {
    current_->AddLink(left, top, right, bottom, anchor);
  }
  void CancelCommand() override { current_->CancelCommand(); }

 protected:
  void DoBeginDoc() override { current_->BeginDoc(); }
  void DoNewPage() override { current_->NewPage(); }
  void DoEndDoc() override { current_->EndDoc(); }
  void DoAbort() override { current_->Abort(); }
  // The printer handed to traces the events on the canvas both share.
  bool TracesPageEvents() const override { return false; }

 private:
  std::unique_ptr<Printer> current_;
  bool to_pdf_ = false;
  std::string target_;
  CupsJobOptions job_;
};

// QFileDialog: OpenDialogFilters, the first preselected; a typed name of a
// file that need not exist; one file. The chosen file's folder becomes the
// current folder. With a window state, the chooser opens in the folder last
// used and remembers the new one.
class QtOpenDialog : public TOpenDialog {
 public:
  explicit QtOpenDialog(QWidget* owner = nullptr, WindowState* state = nullptr)
      : owner_(owner), state_(state) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetState(WindowState* state) { state_ = state; }
  bool Execute() override;
  // The folder the chooser opens in: the one last used while it still exists,
  // else the current folder.
  QString StartFolder() const;

 private:
  QWidget* owner_;
  WindowState* state_;
};

// QPrintDialog over the CUPS printers and printing to a PDF file, with the
// default options (no page range, no selection). It opens with the system's
// paper and the queue's default copies, collation and sides; what it is left
// with (those, the paper and the further options of its options page) goes to
// every job of the command. The choice configures printer.
// With a window state, the dialog proposes the choice last confirmed (the PDF
// file name, or the printer) and remembers the new one.
class QtPrintDialog : public TPrintDialog {
 public:
  QtPrintDialog(DialogPrinter& printer, QWidget* owner = nullptr, WindowState* state = nullptr)
      : printer_(printer), owner_(owner), state_(state) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetState(WindowState* state) { state_ = state; }
  bool Execute() override;
  // Sets up the printer the dialog starts from with the last choice.
  void Propose(QPrinter& printer) const;

 private:
  DialogPrinter& printer_;
  QWidget* owner_;
  WindowState* state_;
  std::string last_printer_;
};

}  // namespace qpl
