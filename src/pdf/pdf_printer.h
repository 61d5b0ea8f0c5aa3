#pragma once
// A printer that writes every document of a command into one PDF file: the
// canvas is PdfCanvas (pdf_canvas.h), the fonts PdfFonts (pdf_fonts.h), the
// file's syntax PdfWriter (pdf_writer.h); this is the file's lifecycle.
//
// The file is an OutputFile (output_file.h): written under a temporary name and
// put in place when the command ends; "-" is standard output, a device or FIFO
// is written directly, a symlink is written through. A command that fails keeps
// the documents it finished (an aborted document is dropped); one that is
// cancelled, or that finished no document, leaves the output as it was. Each
// page's content is compressed when the page ends, on a worker thread when there
// are cores for it, and written out in page order, so memory does not grow with
// the document.
//
// Failures (the file cannot be created, written or closed, a full disk) are
// EInOutError with the reason. It needs no Qt: the pinned faces are read from
// their files.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/paper.h"
#include "printing/canvas.h"

namespace qpl {

class PdfPrinter : public Printer {
 public:
  // How a page's content is compressed for the file: into the zlib format, by
  // Deflate (pdf_writer.h) unless a test has it fail.
  using PageDeflate = std::function<void(std::string_view content, std::string& deflated)>;

  PdfPrinter(std::string path, PaperSize paper, PageDeflate deflate = {});
  ~PdfPrinter() override;
  PdfPrinter(const PdfPrinter&) = delete;
  PdfPrinter& operator=(const PdfPrinter&) = delete;

  // Between commands only: the file the next command writes.
  void SetPath(std::string path) { path_ = std::move(path); }
  // Whether the file is on the disk before it takes its name (on at first,
  // OutputFile::SetDurable): a print job's spool file needs not.
  void SetDurable(bool durable) { durable_ = durable; }
  // Where the pages begun from now on lie on the paper (paper.h); a PDF file
  // keeps the default.
  void Place(const PagePlacement& placement);

  Canvas& GetCanvas() override;
  // A PdfCanvas that draws on no page: it measures with faces of its own.
  std::unique_ptr<Canvas> NewMeasuringCanvas() override;
  // Pages drawn ahead into PDF content whose fonts are numbered again as this
  // printer's canvas numbers them; usable when all their text is in fonts of
  // one-byte codes that are the text's bytes (Windows-1252).
  std::unique_ptr<PageDrafter> NewPageDrafter() override;
  // The same, and usable also with UTF-8 text in fonts of codes given in
  // order of first use: its pages start from the codes given so far.
  std::unique_ptr<PageDrafter> NewOrderedCodesDrafter() override;
  bool TakesDrawnPages(DrawnPages& drawn) override;
  // drawn: pages of a drafter of this printer, NewPageDrafter's.
  void PutDrawnPage(DrawnPages& drawn, std::size_t index) override;
  int PageWidth() const override { return PaperWidth(paper_); }
  int PageHeight() const override { return PaperHeight(paper_); }
  void EndCommand(bool ok) override;
  // Bookmarks, links and the document information (pdf_navigation.h).
  void DescribeCommand(const CommandInfo& info) override;
  void DescribeDocument(DocumentKind kind, std::string_view title) override;
  void AddHeading(std::string_view title, int y, std::string_view anchor) override;
  void AddAnchor(std::string_view anchor, int y) override;
  void LabelPage(int number) override;
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override;
  void CancelCommand() override;
  // Whether each printed file is embedded (pdf_attachments.h); off at first.
  void SetAttachSources(bool on) { attach_sources_ = on; }
  bool AttachesSources() const override { return attach_sources_; }
  void AttachSource(std::string_view name, std::string_view bytes) override;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;

 private:
  struct Impl;
  void DropAll();

  std::string path_;
  const PaperSize paper_;
  bool attach_sources_ = false;
  bool durable_ = true;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qpl
