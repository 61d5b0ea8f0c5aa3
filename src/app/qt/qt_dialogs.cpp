/*
 * Shows the two dialogs of the Print command and turns their answers into the printer its jobs go
 * to. QtOpenDialog settles the file name and moves the current folder to it. QtPrintDialog sets up
 * a temporary QPrinter with the last choice and the queue's defaults, lets the user edit it, and
 * reads paper, target and job options back out. The outcome goes to DialogPrinter, which replaces
 * the printer it forwards to. Both dialogs share an optional WindowState, written after a choice
 * is made and left alone on a cancel.
 */
#include "app/qt/qt_dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QThread>

#include <cmath>

#include "app/form1.h"
#include "platform/cups_printer.h"
#include "platform/cups_queue.h"
#include "platform/pdf_printer.h"
#include "platform/runtime.h"

namespace qpl {

namespace {

// Read in both directions, by QtPageSize and by PaperOfPageSize. A paper size without a row here
// is shown as A4, and a Qt page of that size is recognised by its measure alone.
constexpr std::pair<PaperSize, QPageSize::PageSizeId> kQtPageSizes[] = {
    {PaperSize::A3, QPageSize::A3},
    {PaperSize::A4, QPageSize::A4},
    {PaperSize::A5, QPageSize::A5},
    {PaperSize::B5, QPageSize::B5},
    {PaperSize::Letter, QPageSize::Letter},
    {PaperSize::Legal, QPageSize::Legal},
    {PaperSize::Executive, QPageSize::Executive},
};

// The key under which Qt's CUPS print engine keeps the dialog's further job
// options: a list of names and values, one after the other.
constexpr auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The options the job sets from the dialog's own choices.
bool SetFromChoices(const std::string& name) {
  for (const char* own :
       {"media", "copies", "Collate", "sides", "orientation-requested", "landscape", "page-ranges"})
    if (name == own) return true;
  return false;
}

// The window's events while a job is sent: its Stop is one.
void ProcessWindowEvents() {
  // Does nothing without an application object or on a thread other than the application's.
  // Handlers can run from here in the middle of a send, so the window's code must bear being
  // entered while a job is under way.
  if (QCoreApplication* app = QCoreApplication::instance())
    if (app->thread() == QThread::currentThread()) QCoreApplication::processEvents();
}

std::unique_ptr<Printer> MakeCupsPrinter(const std::string& queue, PaperSize paper,
                                         CupsJobOptions job) {
  return std::make_unique<CupsPrinter>(queue, paper, std::move(job), ProcessWindowEvents);
}

}  // namespace

QPageSize QtPageSize(PaperSize paper) {
  for (const auto& [size, id] : kQtPageSizes)
    if (size == paper) return QPageSize(id);
  return QPageSize(QPageSize::A4);
}

// The id is tried first and the measure second. Millimetres are rounded to whole numbers before
// the lookup, so a page 215.9 wide and 279.4 high is looked up as 216 by 279.
std::optional<PaperSize> PaperOfPageSize(const QPageSize& page) {
  for (const auto& [size, id] : kQtPageSizes)
    if (page.id() == id) return size;
  // A size the printer names its own way ("iso-a4", "na_letter") by its measure.
  const QSizeF mm = page.size(QPageSize::Millimeter);
  return PaperByMillimetres(static_cast<int>(std::lround(mm.width())),
                            static_cast<int>(std::lround(mm.height())));
}

// Walks the list two entries at a time. A last name without a value is dropped, so five entries
// give at most two pairs, and an engine without the property gives an empty result.
std::vector<std::pair<std::string, std::string>> CupsOptionsOf(QPrinter& printer) {
  std::vector<std::pair<std::string, std::string>> out;
  const QStringList list = printer.printEngine()->property(kCupsOptionsKey).toStringList();
  for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
    std::string name = list[i].toStdString();
    if (!name.empty() && !SetFromChoices(name))
      out.emplace_back(std::move(name), list[i + 1].toStdString());
  }
  return out;
}

// "Units|*.pas; *.inc" becomes "Units (*.pas *.inc)": the patterns are trimmed and joined by
// blanks, as Qt wants them. A label left over without patterns is dropped.
QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = QString::fromLatin1(filter.c_str()).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
      if (!p.trimmed().isEmpty()) patterns << p.trimmed();
    out << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return out;
}

QStringList OpenDialogFilters() {
  QStringList listable;
  for (const TForm1::FileKind& kind : TForm1::FileKinds())
    listable << QString("*.") + QString::fromLatin1(kind.name);
  QStringList filters = {"All listable files (" + listable.join(' ') + ")"};
  filters << QtNameFilters(kOpenDialogFilter);
  filters << "All files (*)";
  return filters;
}

DialogPrinter::DialogPrinter() : current_(MakeCupsPrinter("", SystemPaper(), {})) {}
DialogPrinter::~DialogPrinter() = default;

// The printer gets a copy of job before the rest is moved into job_; the other way round it would
// be made with emptied options. Replacing current_ destroys the former printer, so no reference
// taken from it may be kept.
void DialogPrinter::UseCups(const std::string& printer_name, PaperSize paper, CupsJobOptions job) {
  current_ = MakeCupsPrinter(printer_name, paper, job);
  to_pdf_ = false;
  target_ = printer_name;
  job_ = std::move(job);
}

// job_ is not touched here: Job() still gives the options of the last CUPS choice.
void DialogPrinter::UsePdf(const std::string& path, PaperSize paper) {
  current_ = std::make_unique<PdfPrinter>(path, paper);
  to_pdf_ = true;
  target_ = path;
}

QString QtOpenDialog::StartFolder() const {
  if (state_) {
    const QString last = QFile::decodeName(state_->LastFolder().c_str());
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  }
  return QFile::decodeName(GetDir().c_str());
}

bool QtOpenDialog::Execute() {
  // With a preset file no chooser appears, but the current folder is remembered just as after a
  // choice.
  if (TakePreset()) {
    if (state_) state_->SetLastFolder(GetDir());
    return true;
  }
  QFileDialog dialog(owner_, "Open");
  dialog.setObjectName("OpenDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // the file need not exist
  const QStringList filters = OpenDialogFilters();
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.front());
  dialog.setDirectory(StartFolder());
  // A cancel leaves before FileName, the current folder or the state has changed.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  DisplayName.clear();
  // Must come before GetDir below, which then gives the chosen file's folder to remember.
  ChangeToFolderOf(FileName);
  if (state_) state_->SetLastFolder(GetDir());
  return true;
}

namespace {

const char* SidesOf(QPrinter::DuplexMode mode) {
  switch (mode) {
    case QPrinter::DuplexNone:
      return "one-sided";
    case QPrinter::DuplexLongSide:
      return "two-sided-long-edge";
    case QPrinter::DuplexShortSide:
      return "two-sided-short-edge";
    case QPrinter::DuplexAuto:
      break;
  }
  return "";
}

// Undoes SidesOf for the two-sided names; whatever else a queue reports, "one-sided" included,
// becomes DuplexNone.
QPrinter::DuplexMode DuplexOfSides(const std::string& sides) {
  if (sides == "two-sided-long-edge") return QPrinter::DuplexLongSide;
  if (sides == "two-sided-short-edge") return QPrinter::DuplexShortSide;
  return QPrinter::DuplexNone;
}

}  // namespace

void QtPrintDialog::Propose(QPrinter& printer) const {
  // The printer confirmed earlier in this run goes before the one in the state file. The PDF
  // format is set after the printer name, because setPrinterName with a valid name switches a
  // QPrinter back to native output.
  std::string name = last_printer_;
  if (name.empty() && state_) name = state_->LastPrinter();
  if (!name.empty()) printer.setPrinterName(QString::fromStdString(name));
  if (state_ && state_->LastWasPdf() && !state_->LastPdf().empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QFile::decodeName(state_->LastPdf().c_str()));
  }
}

bool QtPrintDialog::Execute() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName("QPL");
  printer.setPageSize(QtPageSize(SystemPaper()));
  Propose(printer);
  // The queue's defaults, so that the dialog shows what the job would get.
  const std::string shown_for = printer.printerName().toStdString();
  const CupsQueueDefaults defaults = QueueDefaults(shown_for);
  printer.setCopyCount(defaults.copies.value_or(1));
  if (defaults.collate) printer.setCollateCopies(*defaults.collate);
  if (defaults.sides) printer.setDuplex(DuplexOfSides(*defaults.sides));
  // Read back from the printer rather than from defaults, so that these are the values the dialog
  // starts with even where the queue reported none. They are compared with the user's answer
  // below.
  const int shown_copies = printer.copyCount();
  const bool shown_collate = printer.collateCopies();
  const QPrinter::DuplexMode shown_duplex = printer.duplex();

  QPrintDialog dialog(&printer, owner_);
  dialog.setObjectName("PrintDialog1");
  // A page range is not offered: the Print command prints whole documents.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);  // the PDF file
  if (dialog.exec() != QDialog::Accepted) return false;

  const PaperSize paper = PaperOfPageSize(printer.pageLayout().pageSize()).value_or(SystemPaper());
  if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
    std::string path = QFile::encodeName(printer.outputFileName()).toStdString();
    // The path is made absolute at once, since the file chooser changes the current folder:
    // "list.pdf" confirmed in /tmp is kept as /tmp/list.pdf and means the same file when it is
    // proposed again.
    if (path.empty()) path = "qpl.pdf";
    if (path[0] != '/') path = GetDir() + "/" + path;
    printer_.UsePdf(path, paper);
    if (state_) state_->SetLastPdf(path);
  } else {
    last_printer_ = printer.printerName().toStdString();
    // What the user left as it was shown for another printer is that printer's
    // default, not a choice: the queue chosen keeps its own.
    const bool same_queue = last_printer_ == shown_for;
    CupsJobOptions job;
    // If the dialog opened for one queue with 2 copies and the user moves to another, leaving the
    // 2, copies stays unset; changing it to 3 sets 3. On the queue first shown the value is set
    // either way.
    if (same_queue || printer.copyCount() != shown_copies) job.copies = printer.copyCount();
    if (same_queue || printer.collateCopies() != shown_collate)
      job.collate = printer.collateCopies();
    if (same_queue || printer.duplex() != shown_duplex) job.sides = SidesOf(printer.duplex());
    job.options = CupsOptionsOf(printer);
    printer_.UseCups(last_printer_, paper, std::move(job));
    if (state_) state_->SetLastPrinter(last_printer_);
  }
  return true;
}

}  // namespace qpl
