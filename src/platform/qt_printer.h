#pragma once
// The canvas that paints with Qt, and the CUPS printer that uses it (one job per
// document). QtGui and QtPrintSupport only, no widgets; a QGuiApplication must
// exist before the first document or measurement. PDF files are written by
// PdfPrinter (pdf_printer.h), which draws with the same pinned faces.
//
// Units are those of canvas.h: device units of a fixed 300 dpi page whatever the
// device's own resolution (the painter is scaled when a device will not take
// 300 dpi). On a CUPS printer the origin is the corner of the printable area as
// the printer reports it (its PPD's imageable area), not of the paper, so that
// nothing falls into the margins the printer cannot print. TextHeight is the
// font's cell, ascent plus descent, as the classic canvas measures it (10 pt
// Times New Roman: 46). The faces and their advances are those of
// pinned_fonts.h.
//
// TextWidth is the sum of the advances and TextOut places each character at its
// own x, so what is measured is what is drawn. Consecutive TextOut calls are
// collected and painted as one glyph run per font; the run is painted before a
// rectangle (whose white fill covers what was drawn before it), a font change, a
// new page and the end of a document.
//
// Failures (the device refuses to start, no printer) are EInOutError with the reason.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/canvas.h"
#include "platform/cups_job.h"
#include "platform/cups_server.h"
#include "platform/paper.h"

class QPageSize;
class QPainter;
class QPrinter;
class QRawFont;

namespace qpl {

class PinnedFace;

// The Qt page size of a paper size, and the paper size of a Qt page size
// (nullopt for one that is none of PaperSize's).
QPageSize QtPageSize(PaperSize paper);
std::optional<PaperSize> PaperOfPageSize(const QPageSize& page);

class QtCanvas : public Canvas {
 public:
  QtCanvas();
  ~QtCanvas() override;
  QtCanvas(const QtCanvas&) = delete;
  QtCanvas& operator=(const QtCanvas&) = delete;

  int TextWidth(std::string_view s) override;
  int TextHeight(std::string_view s) override;
  int AverageCharWidth() override;

  // Paints on this painter from now on; nullptr measures only and draws nothing.
  // What was collected for the previous painter is painted first.
  void Attach(QPainter* painter);
  // Paints what has been collected.
  void Flush();
  // Drops what has been collected without painting it.
  void Discard();

 protected:
  void DoTextOut(int x, int y, std::string_view s) override;
  void DoRectangle(int left, int top, int right, int bottom) override;
  void DoLine(int x1, int y1, int x2, int y2, LineStyle style) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The pinned face as QtCanvas draws it: its file registered with Qt's font
// database, no hinting, no kerning, no other font standing in. A face Qt gives
// as another family or style is an EInOutError ("Font <family> bold is not
// available").
QRawFont QtRawFont(const PinnedFace& face);

// Paints a painter on a device at 300 dpi device units: scaled when the device
// settled on another resolution, and further by fit (at most 1) to fit a drawing
// into a smaller printable area; black pen, white brush.
void SetUpPainter(QPainter& painter, double fit = 1.0);

// The further job options a print dialog left on printer (its options page:
// pages per sheet, banners and the like), as NAME=VALUE pairs for
// CupsJobOptions::options; those Qt sets itself are left out.
std::vector<std::pair<std::string, std::string>> CupsOptionsOf(QPrinter& printer);

class QtPrinter : public Printer {
 public:
  // A CUPS printer by name, empty for the default printer; one job per document.
  // A printer that cannot print the sides asked for fails the document.
  //
  // At the start of each document the server is asked, with a time limit
  // (cups_server.h), whether the queue exists and takes jobs, and for the
  // paper's margins and the job's options. The document is drawn by Qt's PDF
  // writer, which asks the server nothing, into a file in a private spool folder
  // (removed with the printer) and sent at its end as one job; a file that
  // cannot be written whole fails the document ("Cannot spool the job ..."); a job the server does
  // not take fails its document, naming the printer and the reason, and so does a server that does
  // not answer within the limit. A stop request while the job is sent ends the send (a job the
  // server took is cancelled) with EStopped.
  static std::unique_ptr<QtPrinter> ToCups(const std::string& printer_name, PaperSize paper,
                                           CupsJobOptions job = {});

  ~QtPrinter() override;
  QtPrinter(const QtPrinter&) = delete;
  QtPrinter& operator=(const QtPrinter&) = delete;

  Canvas& GetCanvas() override { return canvas_; }
  // The printable area once a document has begun (the channel wraps at its
  // right edge), in the units of a page scaled to fit it; the paper before.
  int PageWidth() const override {
    return printable_width_ > 0 ? printable_width_ : PaperWidth(paper_);
  }
  int PageHeight() const override {
    return printable_height_ > 0 ? printable_height_ : PaperHeight(paper_);
  }
  void EndCommand(bool ok) override;
  // Each job is titled after its document: the file name of title ("Tools.pas",
  // "CUSTOMER.DB" of "C:\DATA\CUSTOMER.DB", "summary").
  void DescribeDocument(DocumentKind kind, std::string_view title) override;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;

 private:
  struct Device;
  QtPrinter(std::string printer_name, PaperSize paper, CupsJobOptions job);
  // Drops the document being drawn and its file.
  void DropAll();
  // The document's file could not be written whole: the job is dropped.
  [[noreturn]] void SpoolFailed();

  const std::string printer_name_;
  const PaperSize paper_;
  int printable_width_ = 0, printable_height_ = 0;
  // The scale that fits the drawing into the printable area (1: it fits as it is).
  double fit_ = 1.0;
  const CupsJobOptions job_;
  // What the server said about the current document's job, and its title.
  CupsJobSetup setup_;
  std::string title_;
  // The private spool folder, and the current document's file in it.
  std::string spool_;
  std::string document_;
  int documents_ = 0;
  QtCanvas canvas_;
  std::unique_ptr<Device> device_;
};

}  // namespace qpl
