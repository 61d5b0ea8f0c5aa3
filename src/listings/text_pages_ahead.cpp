// A boxed text listing's pages drawn ahead: a text listing has no state that
// runs from line to line, so a page holds what its lines, their numbers and
// the way long lines split and wrap put on it, and nothing else. The count of
// printed lines that gives the page total (counted on the workers too) also
// finds the pages that a line begins at the top of; worker threads each take
// the next batch of pages from one of those, draw them with a drafter of the
// printer (which compresses them too), and this thread puts them in order,
// drawing a batch itself while it waits. The printer so gets the same pages as
// when they are drawn here one after the other, and writes the same bytes.
//
// UTF-8 text (and a page header naming a path in UTF-8) is drawn in codes
// given in the order of first use: a worker starts from the codes the printer
// has given so far, and a batch whose new codes are no longer the printer's
// (a character met first on pages drawn at the same time elsewhere) is drawn
// here again, as is one whose text needs more than the drafter's fonts (a
// character from another face, more than 256 of one font).
//
// Drawn here as they always were: a listing compared with an older version,
// a traced canvas, a printer that takes no pages drawn ahead (a printer on
// paper, --pages), and one or two cores (one worker drew the pages no sooner
// than this thread).

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/runtime.h"
#include "listings/listings.h"
#include "listings/work_ahead.h"

namespace qpl {

namespace {

// A drafter's pages as a printer's: each page the listing begins is a page of
// the drafter; its navigation and labels are the real printer's.
class DraftingPrinter : public Printer {
 public:
  DraftingPrinter(PageDrafter& drafter, int width, int height)
      : drafter_(drafter), width_(width), height_(height) {}
  Canvas& GetCanvas() override { return drafter_.GetCanvas(); }
  int PageWidth() const override { return width_; }
  int PageHeight() const override { return height_; }

 protected:
  void DoBeginDoc() override { drafter_.StartPage(); }
  void DoNewPage() override {
    drafter_.EndPage();
    drafter_.StartPage();
  }
  void DoEndDoc() override { drafter_.EndPage(); }
  void DoAbort() override { drafter_.EndPage(); }
  bool TracesPageEvents() const override { return false; }

 private:
  PageDrafter& drafter_;
  int width_, height_;
};

// The counters of pages drawn ahead are shown as the pages are put.
class QuietSink : public ListingSink {
 public:
  void ShowStatus(std::string, CommandOutcome) override {}
  void ShowProgress(int) override {}
  void ShowPageCount(int) override {}
  void ShowLineCount(int) override {}
  void ShowPrintingPage(int) override {}
  void ShowOptions(bool) override {}
  void ProcessMessages() override {}
  void ListingFailed(const ListingFailure&) override {}
};

}  // namespace

bool Listings::CountTextLinesAhead(std::vector<std::uint8_t>& counted) {
  const int workers = LayoutWorkers();
  // Fewer lines are counted here sooner than threads are started.
  constexpr int kLinesEach = 8192;
  const int threads = std::min(workers + 1, State.LineCount / kLinesEach);
  if (workers < 2 || threads < 2 || canvas().Trace()) return false;
  std::vector<std::unique_ptr<Canvas>> measures;
  for (int t = 1; t < threads; ++t) {
    measures.push_back(printer().NewMeasuringCanvas());
    if (!measures.back()) return false;
  }
  counted.assign(static_cast<std::size_t>(State.LineCount), 0);
  const int count = State.LineCount;
  auto range = [&](Listings& e, int t) {
    for (int i = count * t / threads, end = count * (t + 1) / threads; i < end; ++i)
      counted[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(std::min(e.PrintedTextLines(LineBuffer, i), kCountedMost));
  };
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
  {
    std::vector<std::thread> running;
    struct Join {
      std::vector<std::thread>& threads;
      ~Join() {
        for (std::thread& t : threads) t.join();
      }
    } join{running};
    for (int t = 1; t < threads; ++t) {
      running.emplace_back([&, t] {
        try {
          CanvasOnlyPrinter measuring(*measures[static_cast<std::size_t>(t) - 1]);
          QuietSink quiet;
          OwnLists lists;
          TTable table;
          Listings e({&measuring, services().clock, nullptr, false}, lists.Lists(), table,
                     options(), quiet);
          e.State.Utf8Text = State.Utf8Text;
          range(e, t);
        } catch (...) {
          errors[static_cast<std::size_t>(t)] = std::current_exception();
        }
      });
    }
    range(*this, 0);
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  return true;
}

bool Listings::PrintTextPagesAhead(const std::vector<TextPageStart>& starts) {
  const int workers = LayoutWorkers();
  if (workers < 2 || services().changes || canvas().Trace() || starts.size() < 2) return false;
  const bool utf8 = State.Utf8Text;
  std::vector<std::unique_ptr<PageDrafter>> drafters;
  // One for each worker and one for this thread.
  for (int w = 0; w <= workers && drafters.size() < starts.size(); ++w) {
    // Codes given in order of first use are the UTF-8 text's, and a page
    // header's that names a path in UTF-8 whatever the text.
    drafters.push_back(printer().NewOrderedCodesDrafter());
    if (!drafters.back() && !utf8) drafters.back() = printer().NewPageDrafter();
    if (!drafters.back()) return false;
  }

  // Each batch of pages starts from the state the page header of its first
  // page is printed in.
  const ListingState start = State;
  const TextEncoding encoding = canvas().Encoding();
  const std::size_t count = starts.size();
  auto first_page = [&](std::size_t k) { return starts[k].page; };
  auto end_page = [&](std::size_t k) {
    return k + 1 < count ? starts[k + 1].page : start.PageCount;
  };
  auto end_line = [&](std::size_t k) {
    return k + 1 < count ? starts[k + 1].line : start.LineCount;
  };
  auto begin_batch = [&](ListingEngine& e, std::size_t k) {
    e.State = start;
    e.State.UnitPage = first_page(k) + 1;
    e.State.RunningPage = start.RunningPage + first_page(k);
    e.State.LineOnPage = 1;
  };

  struct Batch {
    std::unique_ptr<DrawnPages> pages;  // nullptr: drawn here
    ListingState state;                 // as its last line left it
    Font font;
    TextEncoding encoding = TextEncoding::Windows1252;
  };
  std::mutex mutex;
  std::condition_variable room, ready;
  std::vector<std::unique_ptr<Batch>> laid(count);
  std::vector<std::unique_ptr<Batch>> spent;  // put, for a worker to free
  std::size_t next = 0, joined = 0;
  // How many batches past the last one put may be drawn: one at first, more as
  // batches are put as they were drawn, up to window.
  std::size_t ahead = 1;
  // Workers waiting for room: they alone are woken.
  int waiting = 0;
  bool quit = false;
  // Batches drawn and not yet put, at most: memory stays flat whatever the
  // file's length. Until the first is put, only it: the codes the others start
  // from are then the ones it gave.
  const std::size_t window = 2 * drafters.size() + 2;
  const int page_width = printer().PageWidth(), page_height = printer().PageHeight();

  // What a thread draws batches ahead with: a drafter and a listing engine
  // printing on it.
  struct Tools {
    Tools(Listings& owner, PageDrafter& d, int width, int height)
        : drafter(d),
          drafting(d, width, height),
          engine({&drafting, owner.services().clock, nullptr, false}, lists.Lists(), table,
                 owner.options(), quiet) {}
    PageDrafter& drafter;
    DraftingPrinter drafting;
    QuietSink quiet;
    OwnLists lists;
    TTable table;
    Listings engine;
  };
  auto draw_batch = [&](Tools& t, std::size_t k) {
    auto batch = std::make_unique<Batch>();
    try {
      begin_batch(t.engine, k);
      Canvas& c = t.drafter.GetCanvas();
      c.SetEncoding(encoding);
      t.drafting.BeginDoc();
      t.engine.PrintPageHeader();
      t.engine.PrintTextLines(LineBuffer, starts[k].line, end_line(k), false);
      t.drafting.EndDoc();
      batch->pages = t.drafter.TakePages();
      batch->state = t.engine.State;
      batch->font = c.GetFont();
      batch->encoding = c.Encoding();
    } catch (...) {
      // Drawn here again, where a failure is met as the listing meets it.
      if (t.drafting.Printing()) t.drafting.Abort();
      t.drafter.TakePages();
      batch->pages.reset();
    }
    return batch;
  };
  auto claimable = [&] { return next < count && next < joined + ahead; };
  auto worker = [&](PageDrafter* drafter) {
    Tools t(*this, *drafter, page_width, page_height);
    std::vector<std::unique_ptr<Batch>> freed;
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (!quit && !claimable() && next < count) {
          ++waiting;
          room.wait(lock, [&] { return quit || claimable() || next >= count; });
          --waiting;
        }
        if (quit || next >= count) return;
        k = next++;
        freed.swap(spent);
      }
      freed.clear();
      std::unique_ptr<Batch> batch = draw_batch(t, k);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        laid[k] = std::move(batch);
        awaited = k == joined;
      }
      if (awaited) ready.notify_one();
    }
  };

  {
    // However this thread leaves (a stop, a failure), the workers end first.
    WorkerThreads threads(mutex, room, quit);
    for (std::size_t w = 1; w < drafters.size(); ++w) threads.Start(worker, drafters[w].get());
    Tools mine(*this, *drafters[0], page_width, page_height);

    Font font = canvas().GetFont();
    TextEncoding last_encoding = encoding;
    bool drawn_here = true;
    for (std::size_t k = 0; k < count; ++k) {
      std::unique_ptr<Batch> batch;
      {
        // While the batch to put next is drawn elsewhere, this thread draws the
        // next one to be drawn.
        std::unique_lock<std::mutex> lock(mutex);
        while (laid[k] == nullptr) {
          if (!claimable()) {
            ready.wait(lock, [&] { return laid[k] != nullptr || claimable(); });
            continue;
          }
          const std::size_t j = next++;
          lock.unlock();
          std::unique_ptr<Batch> drawn = draw_batch(mine, j);
          lock.lock();
          laid[j] = std::move(drawn);
        }
        batch = std::move(laid[k]);
      }
      DrawnPages* pages = batch ? batch->pages.get() : nullptr;
      // Drawn ahead and drawn here again: the batches drawn at the same time are
      // likely to be drawn again too, and fewer are drawn ahead for a while.
      bool again = false;
      const int page_count = end_page(k) - first_page(k);
      if (pages && printer().TakesDrawnPages(*pages) && pages->Usable() &&
          pages->Count() == static_cast<std::size_t>(page_count)) {
        for (int i = 0; i < page_count; ++i) {
          if (k > 0 || i > 0) printer().NewPage();
          const int page = first_page(k) + i;
          printer().LabelPage(start.RunningPage + page);
          printer().PutDrawnPage(*pages, static_cast<std::size_t>(i));
          sink().ShowPrintingPage(page + 1);
          ProcessMessages();
        }
        State = batch->state;
        font = batch->font;
        last_encoding = batch->encoding;
        drawn_here = false;
      } else {
        again = batch != nullptr;
        begin_batch(*this, k);
        if (k > 0) StartNewPage();
        PrintPageHeader();
        PrintTextLines(LineBuffer, starts[k].line, end_line(k), false);
        drawn_here = true;
      }
      sink().ShowProgress(
          static_cast<int>(static_cast<long long>(end_line(k) - 1) * 100 / State.LineCount));
      int wake = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++joined;
        ahead = again ? std::max<std::size_t>(ahead / 2, 1) : std::min(window, ahead + 2);
        if (batch) spent.push_back(std::move(batch));
        if (joined + ahead > next)
          wake = static_cast<int>(std::min<std::size_t>(waiting, joined + ahead - next));
      }
      for (int i = 0; i < wake; ++i) room.notify_one();
    }
    if (!drawn_here) {
      // The canvas is left as the last page's drawing left it.
      Canvas& c = canvas();
      c.SetFontName(font.name);
      c.SetFontSize(font.size);
      c.SetFontStyle(font.style);
      c.SetEncoding(last_encoding);
    }
  }
  SplitTextLines();
  PrintRemovedLines();
  sink().ShowProgress(100);
  ClosePrintJob();
  return true;
}

}  // namespace qpl
