/*
 * Holds each page the model begins in a pending state until a header, a drawing call, a heading, a
 * link or the next page settles its number, then either opens it on the target or lets its output
 * drop. StartPage and PlacePage carry that state: page_pending_ marks the undecided page, running_
 * keeps the last number, and canvas_.drawing gates what is forwarded. Descriptions and sources
 * that arrive while drawing is off wait for the next page that passes.
 */
#include "cli/command_printer.h"

#include <charconv>

namespace qpl::cli {

CommandPrinter::CommandPrinter(Printer& target, std::vector<PageRange> pages)
    : target_(target), pages_(std::move(pages)), canvas_(*this, target.GetCanvas()) {}

// The target's serial is read after the setters, which may advance it; read earlier, it would make
// Synced copy the font again on the next call.
void CommandPrinter::PageCanvas::SyncFont() {
  const Font& f = GetFont();
  target_.SetFontName(f.name);
  target_.SetFontSize(f.size);
  target_.SetFontStyle(f.style);
  synced_serial_ = FontSerial();
  target_serial_ = target_.FontSerial();
}

void CommandPrinter::StartPage() {
  // The page before, if nothing was drawn on it, still is a page.
  PlacePage();
  page_pending_ = true;
  // Until the new page is placed, a document described now must be held, not sent to the page
  // before.
  canvas_.drawing = false;
}

// With pages "3-7", numbers 1 and 2 return early, 3 opens the target's document with BeginDoc, and
// 4 follows with NewPage.
void CommandPrinter::PlacePage(int number) {
  page_pending_ = false;
  running_ = number;
  canvas_.drawing = PageSelected(pages_, number);
  // Taken out before the early return, so that places on a page left out are dropped and cannot
  // land on a later one.
  std::vector<std::pair<std::string, int>> anchors;
  anchors.swap(pending_anchors_);
  if (!canvas_.drawing) return;
  ++printed_;
  if (target_.Printing())
    target_.NewPage();
  else
    target_.BeginDoc();
  if (pending_document_) {
    pending_document_ = false;
    target_.DescribeDocument(pending_kind_, pending_title_);
  }
  if (!pending_source_name_.empty()) {
    target_.AttachSource(pending_source_name_, pending_source_);
    pending_source_name_.clear();
    pending_source_.clear();
  }
  for (const auto& [anchor, y] : anchors) target_.AddAnchor(anchor, y);
  target_.LabelPage(number);
}

void CommandPrinter::DoBeginDoc() { StartPage(); }

void CommandPrinter::DoNewPage() { StartPage(); }

void CommandPrinter::DoEndDoc() {
  PlacePage();
  canvas_.drawing = false;
  // A document with no printed page leaves its description and source unused; the next document
  // must not inherit them.
  pending_document_ = false;
  pending_source_name_.clear();
  pending_source_.clear();
  if (target_.Printing()) target_.EndDoc();
}

void CommandPrinter::DoAbort() {
  page_pending_ = false;
  pending_anchors_.clear();
  canvas_.drawing = false;
  target_.Abort();
}

void CommandPrinter::Finish(bool ok) {
  if (finished_) return;
  finished_ = true;
  if (cancelled_)
    target_.CancelCommand();
  else
    target_.EndCommand(ok && ok_);
}

void CommandPrinter::DescribeCommand(const CommandInfo& info) {
  // Counts every file though only the first is passed on, since Anchor numbers its names by
  // files_.
  if (files_++ == 0) target_.DescribeCommand(info);
}

void CommandPrinter::DescribeDocument(DocumentKind kind, std::string_view title) {
  if (canvas_.drawing) {
    target_.DescribeDocument(kind, title);
    return;
  }
  pending_document_ = true;
  pending_kind_ = kind;
  pending_title_.assign(title);
}

void CommandPrinter::AttachSource(std::string_view name, std::string_view bytes) {
  if (canvas_.drawing) {
    target_.AttachSource(name, bytes);
    return;
  }
  pending_source_name_.assign(name);
  pending_source_.assign(bytes);
}

// In the second file "x" becomes "file 2: x"; an empty name stays empty.
std::string_view CommandPrinter::Anchor(std::string_view anchor) {
  if (anchor.empty()) return {};
  anchor_.assign("file ");
  char digits[16];
  anchor_.append(digits, std::to_chars(digits, digits + sizeof digits, files_).ptr);
  anchor_ += ": ";
  anchor_ += anchor;
  return anchor_;
}

void CommandPrinter::AddHeading(std::string_view title, int y, std::string_view anchor) {
  PlacePage();
  if (canvas_.drawing) target_.AddHeading(title, y, Anchor(anchor));
}

void CommandPrinter::AddAnchor(std::string_view anchor, int y) {
  // A document names its first page before that page's header places it.
  if (page_pending_)
    pending_anchors_.emplace_back(Anchor(anchor), y);
  else if (canvas_.drawing)
    target_.AddAnchor(Anchor(anchor), y);
}

void CommandPrinter::LabelPage(int number) {
  // Only the first label of a page decides whether it prints; a later one just relabels it on the
  // target.
  if (page_pending_) {
    PlacePage(number);  // labels the page on the real printer
  } else if (canvas_.drawing) {
    target_.LabelPage(number);
  }
}

void CommandPrinter::AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
  PlacePage();
  if (canvas_.drawing) target_.AddLink(left, top, right, bottom, Anchor(anchor));
}

}  // namespace qpl::cli
