#pragma once
// A printer that writes every document of a command into one PDF file, with a
// PDF writer of its own: text is drawn with the pinned Liberation faces embedded
// as TrueType (CID) fonts, each (face, size) pair a font whose widths are the
// canvas's integer advances, so a TextOut is one string with no per-glyph
// positions and lands exactly where QtCanvas measured and QtPrinter draws it.
//
// The file is written under a temporary name next to the output (created
// exclusively, so nothing else is overwritten) and renamed over the output only
// when the command ends well; a failed or aborted command removes it, and a
// command that began no document writes no file. Each page's content is written
// out when the page ends, so memory does not grow with the document.
//
// Failures (the file cannot be created, written or closed, a full disk) are
// EInOutError with the reason. A QGuiApplication must exist before the first
// document or measurement (the metrics are QtCanvas's).

#include <memory>
#include <string>

#include "platform/qt_printer.h"

namespace qpl {

class PdfPrinter : public Printer {
 public:
  PdfPrinter(std::string path, PaperSize paper);
  ~PdfPrinter() override;
  PdfPrinter(const PdfPrinter&) = delete;
  PdfPrinter& operator=(const PdfPrinter&) = delete;

  Canvas& GetCanvas() override;
  int PageWidth() const override { return PaperWidth(paper_); }
  int PageHeight() const override { return PaperHeight(paper_); }
  void EndCommand(bool ok) override;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;

 private:
  struct Impl;
  void DropAll();

  const std::string path_;
  const PaperSize paper_;
  std::unique_ptr<Impl> impl_;
  // The command lost a document: its file must not take the output name.
  bool aborted_ = false;
};

}  // namespace qpl
