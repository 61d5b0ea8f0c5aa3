#include "app/qt/qt_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/pdf_printer.h"
#include "platform/runtime.h"

namespace qpl {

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

DialogPrinter::DialogPrinter() : current_(QtPrinter::ToCups("", SystemPaper())) {}
DialogPrinter::~DialogPrinter() = default;

void DialogPrinter::UseCups(const std::string& printer_name, PaperSize paper) {
  current_ = QtPrinter::ToCups(printer_name, paper);
  to_pdf_ = false;
  target_ = printer_name;
}

void DialogPrinter::UsePdf(const std::string& path, PaperSize paper) {
  current_ = std::make_unique<PdfPrinter>(path, paper);
  to_pdf_ = true;
  target_ = path;
}

bool QtOpenDialog::Execute() {
  QFileDialog dialog(owner_, "Open");
  dialog.setObjectName("OpenDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // the file need not exist
  const QStringList filters = QtNameFilters(kOpenDialogFilter);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.front());
  dialog.setDirectory(QFile::decodeName(GetDir().c_str()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  ChangeToFolderOf(FileName);
  return true;
}

bool QtPrintDialog::Execute() {
  QPrinter printer(QPrinter::HighResolution);
  if (!last_printer_.empty()) printer.setPrinterName(QString::fromStdString(last_printer_));
  printer.setDocName("QPL");
  printer.setPageSize(QtPageSize(SystemPaper()));
  QPrintDialog dialog(&printer, owner_);
  dialog.setObjectName("PrintDialog1");
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);  // the PDF file
  if (dialog.exec() != QDialog::Accepted) return false;

  const PaperSize paper = PaperOfPageSize(printer.pageLayout().pageSize()).value_or(SystemPaper());
  if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
    std::string path = QFile::encodeName(printer.outputFileName()).toStdString();
    if (path.empty()) path = "qpl.pdf";
    if (path[0] != '/') path = GetDir() + "/" + path;
    printer_.UsePdf(path, paper);
  } else {
    last_printer_ = printer.printerName().toStdString();
    printer_.UseCups(last_printer_, paper);
  }
  return true;
}

}  // namespace qpl
