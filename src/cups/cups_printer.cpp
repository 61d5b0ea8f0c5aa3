#include "cups/cups_printer.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "host/errors.h"
#include "host/file_io.h"

namespace qpl {

namespace {

constexpr double kUnitsPerPoint = 300.0 / 72.0;

// The printable area inside the margins, in device units.
struct PrintableArea {
  double width, height;
};

PrintableArea AreaInMargins(PaperSize paper, const CupsJobSetup& setup) {
  return {(PaperPointsWidth(paper) - setup.left - setup.right) * kUnitsPerPoint,
          (PaperPointsHeight(paper) - setup.top - setup.bottom) * kUnitsPerPoint};
}

double FitScale(const PrintableArea& area) {
  return std::min({1.0, area.width / kDrawingWidth, area.height / kDrawingHeight});
}

}  // namespace

PagePlacement PlacementInMargins(PaperSize paper, double left, double top, double right,
                                 double bottom) {
  CupsJobSetup margins;
  margins.left = left;
  margins.top = top;
  margins.right = right;
  margins.bottom = bottom;
  return {left, top, FitScale(AreaInMargins(paper, margins))};
}

CupsPrinter::CupsPrinter(std::string queue, PaperSize paper, CupsJobOptions job,
                         std::function<void()> process_messages)
    : queue_name_(std::move(queue)),
      paper_(paper),
      job_(std::move(job)),
      process_messages_(std::move(process_messages)),
      pdf_("", paper) {
  // A document's file is read once, by the job's sender, and removed.
  pdf_.SetDurable(false);
}

CupsPrinter::~CupsPrinter() {
  DropDocument();
  if (!spool_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(spool_, ec);
  }
}

int CupsPrinter::PageWidth() const {
  return printable_width_ > 0 ? printable_width_ : PaperWidth(paper_);
}

int CupsPrinter::PageHeight() const {
  return printable_height_ > 0 ? printable_height_ : PaperHeight(paper_);
}

void CupsPrinter::DropDocument() {
  // The job first: its request is cut short, so the server makes none.
  stream_.reset();
  stream_tried_ = false;
  pdf_.CancelCommand();
  if (!document_.empty()) {
    std::error_code ec;
    std::filesystem::remove(document_, ec);
    document_.clear();
  }
}

template <typename Step>
void CupsPrinter::Spool(Step&& step) {
  try {
    step();
  } catch (const EInOutError& e) {
    DropDocument();
    // The reason, without the name of the file that only this printer knows.
    const std::string what = e.what();
    const std::size_t named = what.find("\": ");
    const std::string reason = named == std::string::npos ? what : what.substr(named + 3);
    throw EInOutError("Cannot spool the job for printer \"" + setup_.queue + "\": " + reason);
  } catch (...) {
    DropDocument();
    throw;
  }
}

void CupsPrinter::DoBeginDoc() {
  DropDocument();
  // The server says, within the time limit, whether the queue is there and
  // takes jobs, and, for the command's first document, what the jobs ask for
  // on this paper: the printer's paper, margins, sides and defaults hold for
  // every job of the command, and asking for them takes far longer than the
  // rest of a small document's job.
  if (setup_.queue.empty())
    setup_ = SetUpCupsJob(queue_name_, paper_, job_);
  else
    CheckCupsQueue(setup_.queue);
  title_ = "QPL listing";
  // Each document is written into a file in a folder of this printer's own,
  // so that no way out leaves one behind, and sent from there at its end.
  if (spool_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qpl-spool.XXXXXX";
    if (!::mkdtemp(pattern.data()))
      throw EInOutError("Cannot spool the job for printer \"" + setup_.queue +
                        "\": " + SystemReason(errno));
    spool_ = pattern;
  }
  document_ = spool_ + "/job-" + std::to_string(++documents_) + ".pdf";
  const PrintableArea area = AreaInMargins(paper_, setup_);
  const double fit = FitScale(area);
  printable_width_ = static_cast<int>(std::lround(area.width / fit));
  printable_height_ = static_cast<int>(std::lround(area.height / fit));
  pdf_.SetPath(document_);
  pdf_.Place({setup_.left, setup_.top, fit});
  pdf_.DescribeCommand(command_);
  Spool([this] { pdf_.BeginDoc(); });
}

void CupsPrinter::StartJobStream() {
  if (stream_tried_) return;
  stream_tried_ = true;
  // The PDF printer writes the document under a temporary name of its own
  // beside document_ (".job-1.pdf.XXXXXX"), the one such file in the spool
  // folder, and puts it in place at the end.
  const std::string prefix = "." + std::filesystem::path(document_).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(spool_, ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    try {
      stream_ = std::make_unique<CupsJobStream>(setup_, title_, entry.path().string());
    } catch (const PlatformError&) {
      // Sent from the whole file at the end instead.
    }
    return;
  }
}

void CupsPrinter::DoNewPage() {
  if (document_.empty()) throw EInOutError("No document is being printed");
  StartJobStream();
  Spool([this] { pdf_.NewPage(); });
}

void CupsPrinter::DoEndDoc() {
  if (document_.empty()) return;
  StartJobStream();
  // The document's file is complete and in place before the job ends.
  Spool([this] {
    pdf_.EndDoc();
    pdf_.EndCommand(true);
  });
  try {
    const int id = stream_ ? stream_->Finish(process_messages_)
                           : SendCupsJob(setup_, title_, document_, process_messages_);
    if (job_.sent) job_.sent(setup_.queue, id);
  } catch (...) {
    DropDocument();
    throw;
  }
  DropDocument();
}

void CupsPrinter::DoAbort() {
  pdf_.Abort();
  DropDocument();
}

void CupsPrinter::EndCommand(bool) { DropDocument(); }

void CupsPrinter::CancelCommand() { DropDocument(); }

void CupsPrinter::DescribeCommand(const CommandInfo& info) { command_ = info; }

void CupsPrinter::DescribeDocument(DocumentKind kind, std::string_view title) {
  if (document_.empty()) return;
  pdf_.DescribeDocument(kind, title);
  const std::size_t slash = title.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? title : title.substr(slash + 1);
  // The job takes its title when it is sent, at the end of the document.
  title_ = std::string(name);
}

}  // namespace qpl
