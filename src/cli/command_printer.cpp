#include "cli/command_printer.h"

namespace qpl::cli {

CommandPrinter::CommandPrinter(Printer& target, std::vector<PageRange> pages)
    : target_(target), pages_(std::move(pages)), canvas_(target.GetCanvas()) {}

Canvas& CommandPrinter::PageCanvas::Synced() {
  const Font& f = GetFont();
  target_.SetFontName(f.name);
  target_.SetFontSize(f.size);
  target_.SetFontStyle(f.style);
  target_.SetEncoding(Encoding());
  return target_;
}

void CommandPrinter::StartPage() {
  ++page_;
  canvas_.drawing = PageSelected(pages_, page_);
  if (!canvas_.drawing) return;
  ++printed_;
  if (target_.Printing())
    target_.NewPage();
  else
    target_.BeginDoc();
}

void CommandPrinter::DoBeginDoc() { StartPage(); }

void CommandPrinter::DoNewPage() { StartPage(); }

void CommandPrinter::DoEndDoc() {
  canvas_.drawing = false;
  if (target_.Printing()) target_.EndDoc();
}

void CommandPrinter::DoAbort() {
  canvas_.drawing = false;
  target_.Abort();
}

void CommandPrinter::Finish(bool ok) {
  if (finished_) return;
  finished_ = true;
  target_.EndCommand(ok && ok_);
}

}  // namespace qpl::cli
