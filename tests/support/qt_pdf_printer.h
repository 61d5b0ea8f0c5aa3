#pragma once
// Every document of a command into one PDF file written by Qt's own PDF writer
// with QtCanvas: the reference the PDF file printer's drawing is compared with.
// The file is written under a temporary name next to the output and takes the
// name only when the command ends well; a command that began no document writes
// no file.

#include <memory>
#include <string>

#include "platform/canvas.h"
#include "platform/paper.h"
#include "platform/qt_printer.h"

namespace qpl::test {

class QtPdfPrinter : public Printer {
 public:
  QtPdfPrinter(std::string path, PaperSize paper);
  ~QtPdfPrinter() override;
  QtPdfPrinter(const QtPdfPrinter&) = delete;
  QtPdfPrinter& operator=(const QtPdfPrinter&) = delete;

  Canvas& GetCanvas() override { return canvas_; }
  int PageWidth() const override { return PaperWidth(paper_); }
  int PageHeight() const override { return PaperHeight(paper_); }
  void EndCommand(bool ok) override;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;

 private:
  struct Device;
  void DropAll();

  const std::string path_;
  const PaperSize paper_;
  QtCanvas canvas_;
  std::unique_ptr<Device> device_;
  // The command lost a document: its file must not take the output name.
  bool aborted_ = false;
};

}  // namespace qpl::test
