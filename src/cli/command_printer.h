#pragma once
// The printer of one qpl-print command over several files.
//
// Each file is one Print command of the window's model, and each ends its
// command on the printer; the files of one qpl-print command still go into one
// PDF (or one CUPS job per document) with their running pages going on. This
// printer stands between the model and the real printer: it passes documents
// and pages through, keeps the real printer's command open until Finish, and
// lets only the pages of the selected running numbers reach it. Pages left out
// are laid out as usual (the model's counters go on) and drawn nowhere.
//
// A page's running number is the one its header gives it (LabelPage). A page
// that the text channel began by itself, with no header, goes with the page
// before it: it has that page's number, is printed with it, and is labelled so.
// A page is therefore begun on the real printer only once it is known whose it
// is: at its header, or at the first thing drawn on it without one.
//
// Navigation reaches the real printer for the pages it prints: a document whose
// first page is left out is described on its first page that is printed. The
// file's document information is the first file's. The places links lead to are
// named per file, so that two files' names never meet.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "printing/canvas.h"

namespace qpl::cli {

class CommandPrinter : public Printer {
 public:
  CommandPrinter(Printer& target, std::vector<PageRange> pages);

  Canvas& GetCanvas() override { return canvas_; }
  // The real printer's: this one measures with its canvas.
  std::unique_ptr<Canvas> NewMeasuringCanvas() override { return target_.NewMeasuringCanvas(); }
  // Pages drawn ahead only when every page is printed.
  std::unique_ptr<PageDrafter> NewPageDrafter() override {
    return pages_.empty() ? target_.NewPageDrafter() : nullptr;
  }
  std::unique_ptr<PageDrafter> NewOrderedCodesDrafter() override {
    return pages_.empty() ? target_.NewOrderedCodesDrafter() : nullptr;
  }
  bool TakesDrawnPages(DrawnPages& drawn) override { return target_.TakesDrawnPages(drawn); }
  void PutDrawnPage(DrawnPages& drawn, std::size_t index) override {
    PlacePage();
    if (canvas_.drawing) target_.PutDrawnPage(drawn, index);
  }
  int PageWidth() const override { return target_.PageWidth(); }
  int PageHeight() const override { return target_.PageHeight(); }
  // A file's command ended: the real printer's command goes on.
  void EndCommand(bool ok) override { ok_ = ok_ && ok; }
  void DescribeCommand(const CommandInfo& info) override;
  void DescribeDocument(DocumentKind kind, std::string_view title) override;
  void AddHeading(std::string_view title, int y, std::string_view anchor) override;
  void AddAnchor(std::string_view anchor, int y) override;
  void LabelPage(int number) override;
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override;
  bool AttachesSources() const override { return target_.AttachesSources(); }
  // Kept with a document's description until its first page that is printed.
  void AttachSource(std::string_view name, std::string_view bytes) override;
  // A file's command was stopped, or found its output among its inputs: the
  // whole command keeps nothing.
  void CancelCommand() override { cancelled_ = true; }

  // Ends the real printer's command, once: well when every file's command ended
  // well and ok is true; cancelled (nothing kept) when one was cancelled.
  void Finish(bool ok);
  // The running pages the command laid out (the last one's number), and the
  // pages that reached the real printer.
  int PagesLaidOut() const { return running_; }
  int PagesPrinted() const { return printed_; }

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;

 private:
  // Draws on the real printer's canvas while the page is a selected one, and
  // measures with it always.
  class PageCanvas : public Canvas {
   public:
    PageCanvas(CommandPrinter& owner, Canvas& target) : owner_(owner), target_(target) {}
    int TextWidth(std::string_view s) override { return Synced().TextWidth(s); }
    int TextHeight(std::string_view s) override { return Synced().TextHeight(s); }
    int AverageCharWidth() override { return Synced().AverageCharWidth(); }
    bool drawing = false;

   protected:
    void DoTextOut(int x, int y, std::string_view s) override {
      owner_.PlacePage();
      if (drawing) Synced().TextOut(x, y, s);
    }
    void DoRectangle(int left, int top, int right, int bottom) override {
      owner_.PlacePage();
      if (drawing) Synced().Rectangle(left, top, right, bottom);
    }
    void DoLine(int x1, int y1, int x2, int y2, LineStyle style) override {
      owner_.PlacePage();
      if (drawing) Synced().Line(x1, y1, x2, y2, style);
    }

   private:
    // The target with this canvas's font and encoding.
    Canvas& Synced() {
      // Unchanged on both sides since the last call: nothing to copy.
      if (FontSerial() != synced_serial_ || target_.FontSerial() != target_serial_) SyncFont();
      target_.SetEncoding(Encoding());
      return target_;
    }
    void SyncFont();
    CommandPrinter& owner_;
    Canvas& target_;
    // The font serials of both canvases when the target's font was last set.
    std::uint64_t synced_serial_ = 0, target_serial_ = 0;
  };

  void StartPage();
  // The page begun last, not yet placed, becomes running page number: printed
  // or left out by it.
  void PlacePage(int number);
  // The same for a page without a header of its own: the number of the page
  // before it.
  void PlacePage() {
    if (page_pending_) PlacePage(running_ > 0 ? running_ : 1);
  }
  // The name of a place of the current file, put together in anchor_ (valid
  // until the next call): a listing names a place for most of its lines.
  std::string_view Anchor(std::string_view anchor);

  Printer& target_;
  const std::vector<PageRange> pages_;
  PageCanvas canvas_;
  int running_ = 0;  // the running number of the page being laid out
  bool page_pending_ = false;
  int printed_ = 0;
  // Places named on the page begun but not placed yet.
  std::vector<std::pair<std::string, int>> pending_anchors_;
  bool ok_ = true;
  bool cancelled_ = false;
  bool finished_ = false;
  int files_ = 0;  // the files' commands described so far
  std::string anchor_;
  // The current document, not yet described to the real printer.
  bool pending_document_ = false;
  DocumentKind pending_kind_ = DocumentKind::Unit;
  std::string pending_title_;
  // Its file, not yet attached; empty name: none.
  std::string pending_source_name_, pending_source_;
};

}  // namespace qpl::cli
