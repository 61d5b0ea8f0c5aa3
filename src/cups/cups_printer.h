#pragma once
// The printer of a CUPS queue: one job per document, drawn by the PDF file
// printer (pdf_printer.h) and sent by the program's own IPP client
// (cups_server.h). No Qt: the window and qpl-print print through it alike.
//
// At the start of each document the server is asked, within its time limit,
// whether the queue exists and takes jobs (CheckCupsQueue); at the start of
// the first, also whether the printer can print the sides asked for, and for
// the paper's margins and the jobs' options (SetUpCupsJob). The document is
// then written as a PDF file of its own, the same bytes that a PDF file of
// that document holds but for where its pages lie on the paper: from the
// corner of the printable area, scaled down to fit it (PlacementInMargins).
// The file is in a private spool folder (removed with the printer) and is
// sent as one job titled after the document while it is written, from the end
// of its first page on (CupsJobStream): the server has the job once the
// document has ended and the whole file has reached it.
//
// Failures are EInOutError: those of the server as cups_server.h words them; a
// file that cannot be written whole "Cannot spool the job for printer "<name>":
// <reason>". A stop request while the job is sent ends the send (a job the
// server took is cancelled) with EStopped. Whatever ends a document early, its
// file goes and no job of it is left behind.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cups/cups_job.h"
#include "cups/cups_server.h"
#include "host/paper.h"
#include "pdf/pdf_printer.h"
#include "printing/canvas.h"

namespace qpl {

// Where the pages lie on paper whose printable area is inside these margins
// (points): the origin at the area's top left corner, and the drawing
// (kDrawingWidth x kDrawingHeight units) scaled down by one factor both ways
// when it is larger than the area; never scaled up.
PagePlacement PlacementInMargins(PaperSize paper, double left, double top, double right,
                                 double bottom);

class CupsPrinter : public Printer {
 public:
  // A queue by name, empty for the server's default. process_messages, if
  // any, is called while a job is sent (the window's events, its Stop among
  // them).
  CupsPrinter(std::string queue, PaperSize paper, CupsJobOptions job = {},
              std::function<void()> process_messages = {});
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  Canvas& GetCanvas() override { return pdf_.GetCanvas(); }
  // The printable area once a document has begun (the text channel wraps at
  // its right edge), in the units of a page scaled to fit it; the paper before.
  int PageWidth() const override;
  int PageHeight() const override;
  void EndCommand(bool ok) override;
  void CancelCommand() override;
  // Each document's file gets the command's document information, and the
  // document's bookmarks and links, as a PDF file does.
  void DescribeCommand(const CommandInfo& info) override;
  // Each job is titled after its document: the file name of title
  // ("Tools.pas", "CUSTOMER.DB" of "C:\DATA\CUSTOMER.DB", "summary").
  void DescribeDocument(DocumentKind kind, std::string_view title) override;
  void AddHeading(std::string_view title, int y, std::string_view anchor) override {
    pdf_.AddHeading(title, y, anchor);
  }
  void AddAnchor(std::string_view anchor, int y) override { pdf_.AddAnchor(anchor, y); }
  void LabelPage(int number) override { pdf_.LabelPage(number); }
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override {
    pdf_.AddLink(left, top, right, bottom, anchor);
  }

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;
  // The PDF printer, whose canvas this is, traces the page events.
  bool TracesPageEvents() const override { return false; }

 private:
  // Drops the document being drawn, its job and its file.
  void DropDocument();
  // Starts sending the document's file as it is written, once its title is
  // known; the file is sent at the end if it cannot be.
  void StartJobStream();
  // Runs a step of the document's file; a write that fails fails the job.
  template <typename Step>
  void Spool(Step&& step);

  const std::string queue_name_;
  const PaperSize paper_;
  const CupsJobOptions job_;
  const std::function<void()> process_messages_;
  CommandInfo command_;
  // What the server said about the command's jobs (asked once, with the first
  // document), and the current document's title.
  CupsJobSetup setup_;
  std::string title_;
  int printable_width_ = 0, printable_height_ = 0;
  // The private spool folder, and the current document's file in it.
  std::string spool_;
  std::string document_;
  int documents_ = 0;
  // The current document's job, sent while the file is written.
  std::unique_ptr<CupsJobStream> stream_;
  bool stream_tried_ = false;
  PdfPrinter pdf_;
};

}  // namespace qpl
