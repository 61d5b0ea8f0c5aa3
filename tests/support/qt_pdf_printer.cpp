#include "support/qt_pdf_printer.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMarginsF>
#include <QtCore/QSaveFile>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace qpl::test {

namespace {

// Why a write to the file failed. Qt's unnamed temporary files report a failed
// write only as "Unknown error"; the system's reason is then still in errno.
std::string WriteFailure(const QFileDevice& file) {
  const int error = errno;
  std::string why = file.errorString().toStdString();
  if ((why.empty() || why == "Unknown error") && error != 0) why = std::strerror(error);
  return why.empty() ? "write error" : why;
}

}  // namespace

struct QtPdfPrinter::Device {
  // Declared in the order of their use, so that they are torn down in reverse:
  // the painter before its device, the writer before its file.
  std::unique_ptr<QSaveFile> file;
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
};

QtPdfPrinter::QtPdfPrinter(std::string path, PaperSize paper)
    : path_(std::move(path)), paper_(paper) {}

QtPdfPrinter::~QtPdfPrinter() { DropAll(); }

void QtPdfPrinter::DropAll() {
  canvas_.Discard();
  canvas_.Attach(nullptr);
  if (!device_) return;
  if (device_->painter.isActive()) device_->painter.end();
  if (device_->file) device_->file->cancelWriting();
  device_.reset();  // an uncommitted file removes its temporary
}

void QtPdfPrinter::DoBeginDoc() {
  if (aborted_) throw EInOutError("The print job was aborted");
  if (device_) {
    // A further document of the same command: a new page of the same file.
    canvas_.Flush();
    if (!device_->writer->newPage())
      throw EInOutError("Cannot write the PDF file \"" + path_ + "\"");
    return;
  }
  device_ = std::make_unique<Device>();
  device_->file = std::make_unique<QSaveFile>(QString::fromStdString(path_));
  // The rename at the end must replace the output, never write through a copy.
  device_->file->setDirectWriteFallback(false);
  if (!device_->file->open(QIODevice::WriteOnly)) {
    std::string why = device_->file->errorString().toStdString();
    device_.reset();
    throw EInOutError("Cannot create the PDF file \"" + path_ + "\": " + why);
  }
  device_->writer = std::make_unique<QPdfWriter>(device_->file.get());
  device_->writer->setResolution(300);
  device_->writer->setPageLayout(QPageLayout(
      QPageSize(paper_ == PaperSize::A4 ? QPageSize::A4 : QPageSize::Letter), QPageLayout::Portrait,
      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
  device_->writer->setCreator("QPL 32bit Version 1.0");
  device_->writer->setTitle(QFileInfo(QString::fromStdString(path_)).completeBaseName());
  QPainter& p = device_->painter;
  if (!p.begin(device_->writer.get())) {
    DropAll();
    throw EInOutError("Cannot write the PDF file \"" + path_ + "\"");
  }
  SetUpPainter(p);
  canvas_.Attach(&p);
}

void QtPdfPrinter::DoNewPage() {
  if (!device_) throw EInOutError("No document is being printed");
  canvas_.Flush();
  if (!device_->writer->newPage()) throw EInOutError("Cannot start a new page");
}

void QtPdfPrinter::DoEndDoc() {
  if (!device_) return;
  canvas_.Flush();
  // The file stays open for the command's further documents; a write that
  // already failed is reported now rather than at the end.
  if (device_->file->error() != QFileDevice::NoError)
    throw EInOutError("Cannot write the PDF file \"" + path_ +
                      "\": " + WriteFailure(*device_->file));
}

void QtPdfPrinter::DoAbort() {
  aborted_ = true;
  DropAll();
}

void QtPdfPrinter::EndCommand(bool ok) {
  const bool keep = ok && !aborted_;
  aborted_ = false;
  if (!device_ || !keep) {
    DropAll();
    return;
  }
  canvas_.Flush();
  canvas_.Attach(nullptr);
  const bool painted = device_->painter.end();
  device_->writer.reset();
  // A write that failed on the way (a full disk) is the reason to give; commit
  // would only report that it did not happen.
  QSaveFile& file = *device_->file;
  std::string why;
  if (!painted || file.error() != QFileDevice::NoError || !file.commit()) why = WriteFailure(file);
  device_.reset();  // an uncommitted file removes its temporary
  if (!why.empty()) throw EInOutError("Cannot write the PDF file \"" + path_ + "\": " + why);
}

}  // namespace qpl::test
