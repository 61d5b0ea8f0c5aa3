// A long unit's pages laid out ahead: the listing is cut into runs of pages, each
// starting with a line of its own on a page of its own, and worker threads each
// take the next run and lay it out with a listing engine of their own, drawing
// its pages straight into PDF content with a drafter of the printer (and
// compressing them there once the printer has numbered their fonts), and keeping
// in order what else the listing tells its printer and its sink. This thread reads
// the lines on: it gathers the summary's material line by line as the listing
// does, and with it the styling state each run starts in and the printed lines
// that say where the runs start; between runs it puts the pages of the runs laid
// out in place, in order, with what came with them. The printer therefore sees
// the calls it sees when the lines are printed here, and writes the same bytes.
//
// Memory is bounded by the runs in flight: a run's lines are copied into it as
// they are read, and a worker takes a run only when fewer than a few laid out
// wait to be put in place; a run put in place is dropped.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/errors.h"
#include "host/runtime.h"
#include "listings/listings.h"
#include "listings/work_ahead.h"

namespace qpl {

namespace {

// Pages to a run: few enough that the workers start soon and the runs in flight
// hold little, enough that a run's set-up is small beside its pages.
constexpr int kRunPages = 8;
// More workers than this do not pay for one file: this thread's own share (the
// summary's scan, the styling state, putting the pages in place) bounds it, and
// a fourth worker made the 100,000-line unit slower (0.104 s against 0.076 s
// on eight cores) while this thread styled every line.
constexpr int kMaxUnitWorkers = 3;
// With the styling state read alone, a fourth worker pays once two cores are
// left beside the workers and this thread for the printer's own threads: the
// 100,000-line unit took 0.050 s against 0.058 s on eight cores, 0.053 s
// against 0.059 s on seven; on six it made no difference.
constexpr int kMoreUnitWorkers = 4;
constexpr int kWorkersForMore = 6;

// The printer and sink of a run's engine: its pages are drawn by the drafter
// and taken whole at the end; what else reaches the printer and the sink is kept
// in order, for this thread to do again on the real ones (Replay), each page's
// as the page ends.
class RunPrinter : public Printer, public ListingSink {
 public:
  RunPrinter(PageDrafter& drafter, int page_width, int page_height,
             const std::atomic<bool>& abandon)
      : drafter_(drafter), page_width_(page_width), page_height_(page_height), abandon_(abandon) {}

  enum class Kind : std::uint8_t {
    kNewPage,
    kDescribe,
    kHeading,
    kLabel,
    kAnchor,
    kLink,
    kAttach,
    kStatus,
    kProgress,
    kPageCount,
    kLineCount,
    kPrintingPage,
    kOptions,
    kMessages,
  };
  struct Event {
    Kind kind;
    int a = 0, b = 0, c = 0, d = 0;
    std::uint32_t text = 0, length = 0, text2 = 0, length2 = 0;
  };

  // Ends the last page drawn; the pages, nullptr when they cannot be put in
  // the file as they are.
  std::unique_ptr<DrawnPages> TakePages() {
    if (open_) drafter_.EndPage();
    open_ = false;
    std::unique_ptr<DrawnPages> pages = drafter_.TakePages();
    if (!pages->Usable()) pages.reset();
    return pages;
  }

  // Does what was kept on printer and sink, putting page k of drawn in place
  // of each page as it ends; the last page stays open for the next run.
  void Replay(Printer& printer, ListingSink& sink, DrawnPages& drawn) const {
    std::size_t page = 0;
    bool page_open = false;
    for (const Event& e : events_) {
      const std::string_view text = Text(e.text, e.length);
      switch (e.kind) {
        case Kind::kNewPage:
          if (page_open && page < drawn.Count()) printer.PutDrawnPage(drawn, page++);
          printer.NewPage();
          page_open = true;
          break;
        case Kind::kDescribe:
          printer.DescribeDocument(static_cast<DocumentKind>(e.a), text);
          break;
        case Kind::kHeading:
          printer.AddHeading(text, e.a, Text(e.text2, e.length2));
          break;
        case Kind::kLabel:
          printer.LabelPage(e.a);
          break;
        case Kind::kAnchor:
          printer.AddAnchor(text, e.a);
          break;
        case Kind::kLink:
          printer.AddLink(e.a, e.b, e.c, e.d, text);
          break;
        case Kind::kAttach:
          printer.AttachSource(text, Text(e.text2, e.length2));
          break;
        case Kind::kStatus:
          sink.ShowStatus(std::string(text), static_cast<CommandOutcome>(e.a));
          break;
        case Kind::kProgress:
          sink.ShowProgress(e.a);
          break;
        case Kind::kPageCount:
          sink.ShowPageCount(e.a);
          break;
        case Kind::kLineCount:
          sink.ShowLineCount(e.a);
          break;
        case Kind::kPrintingPage:
          sink.ShowPrintingPage(e.a);
          break;
        case Kind::kOptions:
          sink.ShowOptions(e.a != 0);
          break;
        case Kind::kMessages:
          sink.ProcessMessages();
          break;
      }
    }
    if (page_open && page < drawn.Count()) printer.PutDrawnPage(drawn, page);
  }

  // Printer.
  Canvas& GetCanvas() override { return drafter_.GetCanvas(); }
  int PageWidth() const override { return page_width_; }
  int PageHeight() const override { return page_height_; }
  void DescribeDocument(DocumentKind kind, std::string_view title) override {
    Add(Kind::kDescribe, title).a = static_cast<int>(kind);
  }
  void AddHeading(std::string_view title, int y, std::string_view anchor) override {
    Event& e = Add(Kind::kHeading, title);
    e.a = y;
    e.text2 = Keep(anchor);
    e.length2 = static_cast<std::uint32_t>(anchor.size());
  }
  void LabelPage(int number) override { Add(Kind::kLabel).a = number; }
  void AddAnchor(std::string_view anchor, int y) override { Add(Kind::kAnchor, anchor).a = y; }
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override {
    Event& e = Add(Kind::kLink, anchor);
    e.a = left;
    e.b = top;
    e.c = right;
    e.d = bottom;
  }
  bool AttachesSources() const override { return false; }

  // ListingSink.
  void ShowStatus(std::string text, CommandOutcome outcome) override {
    Add(Kind::kStatus, text).a = static_cast<int>(outcome);
  }
  void ShowProgress(int percent) override { Add(Kind::kProgress).a = percent; }
  void ShowPageCount(int pages) override { Add(Kind::kPageCount).a = pages; }
  void ShowLineCount(int lines) override { Add(Kind::kLineCount).a = lines; }
  void ShowPrintingPage(int page) override { Add(Kind::kPrintingPage).a = page; }
  void ShowOptions(bool shown) override { Add(Kind::kOptions).a = shown ? 1 : 0; }
  void ProcessMessages() override {
    // Nobody waits for this run any more: it ends here.
    if (abandon_.load(std::memory_order_relaxed)) throw EStopped("Stopped", 0);
    Add(Kind::kMessages);
  }
  void ListingFailed(const ListingFailure& failure) override { (void)failure; }

 protected:
  // A run neither begins nor ends its document.
  void DoBeginDoc() override {}
  void DoNewPage() override {
    if (open_) drafter_.EndPage();
    drafter_.StartPage();
    open_ = true;
    Add(Kind::kNewPage);
  }
  void DoEndDoc() override {}
  void DoAbort() override {}
  bool TracesPageEvents() const override { return false; }

 private:
  Event& Add(Kind kind, std::string_view text = {}) {
    Event& e = events_.emplace_back();
    e.kind = kind;
    if (!text.empty()) {
      e.text = Keep(text);
      e.length = static_cast<std::uint32_t>(text.size());
    }
    return e;
  }
  std::uint32_t Keep(std::string_view text) {
    const auto at = static_cast<std::uint32_t>(texts_.size());
    texts_.append(text);
    return at;
  }
  std::string_view Text(std::uint32_t at, std::uint32_t length) const {
    return std::string_view(texts_).substr(at, length);
  }

  PageDrafter& drafter_;
  int page_width_, page_height_;
  const std::atomic<bool>& abandon_;
  bool open_ = false;
  std::vector<Event> events_;
  std::string texts_;
};

// What laying a run out makes; made by the worker that takes it, dropped once its
// pages are in place.
struct Laid {
  std::unique_ptr<RunPrinter> printer;
  OwnLists lists;
  TTable table;
  std::unique_ptr<Listings> engine;
  std::unique_ptr<DrawnPages> drawn;
  // The font and encoding the run leaves the canvas in.
  Font font;
  TextEncoding encoding = TextEncoding::Windows1252;
};

struct Run {
  int first = 0;            // its first line
  int end = -1;             // one past its last; -1: not known yet
  int page = 0;             // the index of its first page in the listing
  pascal::LineState style;  // as the line before it left the styling state
  // Its lines, and the three after them that a routine heading may take in.
  TStrings lines;
  bool ready = false;  // its lines are all there
  bool done = false;   // laid out (or failed)
  std::unique_ptr<Laid> laid;
  std::exception_ptr error;
};

}  // namespace

bool Listings::PrintUnitPagesAhead(LineFile* file) {
  const int count = State.LineCount;
  // Pages of UTF-8 text have codes given in the order of first use: they are
  // drawn here.
  if (!Boxed() || State.Utf8Text || Recording() || services().changes || project_index_ ||
      cross_reference() || syntax() != pascal::Syntax::kToday || canvas().Trace() ||
      !printed_lines_.empty() || count < 2 * kRunPages * PageLines)
    return false;
  // With fewer than three workers the pages are drawn faster here than put in
  // place from elsewhere.
  const int workers = LayoutWorkers() >= kWorkersForMore
                          ? kMoreUnitWorkers
                          : std::min(LayoutWorkers(), kMaxUnitWorkers);
  if (workers < 3) return false;
  std::vector<std::unique_ptr<PageDrafter>> drafters;
  for (int w = 0; w < workers; ++w) {
    drafters.push_back(printer().NewPageDrafter());
    if (!drafters.back()) return false;
  }
  // This thread's own, for the runs it lays out while it would wait.
  const std::unique_ptr<PageDrafter> own = printer().NewPageDrafter();

  const TextEncoding encoding = canvas().Encoding();
  const TextEncoding text = State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252;
  const int first_running = State.RunningPage - 1;  // the first page's
  const int page_width = printer().PageWidth();
  const int page_height = printer().PageHeight();

  // The first run is printed here, as the lines are: it starts the document,
  // and its pages number the fonts the other runs' pages name.
  std::int64_t printed = 0;  // printed lines before the line
  // The printed lines of line i: those of a line shorter than kReadLimit bytes
  // as the first read counted them.
  std::size_t wrap = 0;
  auto printed_lines = [&](int i, std::string_view line) {
    if (!wraps_counted_ || line.size() >= TStrings::kReadLimit) return PrintedLines(line, text);
    while (wrap < wrapped_lines_.size() && wrapped_lines_[wrap].first < i) ++wrap;
    return wrap < wrapped_lines_.size() && wrapped_lines_[wrap].first == i
               ? 1 + wrapped_lines_[wrap].second
               : 1;
  };
  const std::int64_t run_lines = std::int64_t{PageLines} * kRunPages;
  auto starts_run = [&] { return printed >= run_lines && printed % PageLines == 0; };
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
    if (file) ReadUnitLinesAhead(*file);
    if (starts_run()) break;
    printed += printed_lines(State.LineIndex, LineBuffer[State.LineIndex]);
    ScanDeclarations();
    PrintSourceLine();
  }
  // What the workers' engines start from, but for the page and the style.
  const ListingState base = State;
  // Where the pages put in place leave the listing; State is the scan's
  // meanwhile.
  struct Printed {
    int pen_y, pen_advance, line_on_page, unit_page, running_page;
    bool procedure_line;
  } printing{State.PenY,     State.PenAdvance,  State.LineOnPage,
             State.UnitPage, State.RunningPage, State.ProcedureLine};

  std::mutex mutex;
  std::condition_variable work, done;
  std::deque<std::unique_ptr<Run>> runs;    // noted and not yet put in place
  std::vector<std::unique_ptr<Run>> spent;  // put in place, for a worker to free
  std::size_t front = 0;                    // the number of the run at runs.front()
  std::size_t noted = 0, taken = 0, joined = 0;
  bool all_noted = false, quit = false;
  std::atomic<bool> abandon{false};
  // Runs laid out or being laid out and not yet put in place: a run's pages
  // drawn and compressed are small, and with workers + 2 of them the workers
  // waited for this thread (the 100,000-line unit took 0.078 s against
  // 0.070 s on four cores).
  const std::size_t window = 4 * static_cast<std::size_t>(workers);

  // An engine for a run's lines, as the lines before them leave the listing:
  // the page before the run's first line full, the styling state noted.
  auto prepare = [&](Listings& e, const Run& run, int running) {
    e.State = base;
    e.State.Style = run.style;
    e.State.LineOnPage = e.State.LinesPerPage + 1;
    e.State.UnitPage = run.page;
    e.State.RunningPage = running;
    e.listing_serial_ = listing_serial_;
    e.procedure_bookmarks_ = procedure_bookmarks_;
    e.in_unit_walk_ = in_unit_walk_;
    e.line_links_ = line_links_;
  };
  auto lay_out = [&](Run& run, PageDrafter& drafter) {
    run.laid = std::make_unique<Laid>();
    Laid& laid = *run.laid;
    laid.printer = std::make_unique<RunPrinter>(drafter, page_width, page_height, abandon);
    const ListingServices services{laid.printer.get(), this->services().clock, nullptr, false};
    OwnLists& l = laid.lists;
    laid.engine = std::make_unique<Listings>(services, l.Lists(run.lines), laid.table, options(),
                                             *laid.printer);
    Listings& e = *laid.engine;
    // Its first page's running page is known.
    prepare(e, run, first_running + run.page);
    // Each page sets the fonts it draws with; the canvas starts alike whichever
    // run the worker drew before.
    Canvas& c = e.canvas();
    c.SetEncoding(encoding);
    c.SetFontName(body_font());
    c.SetFontSize(10);
    c.SetFontStyle(0);
    try {
      for (e.State.LineIndex = run.first; e.State.LineIndex < run.end; ++e.State.LineIndex) {
        e.StyleSourceLine();
        e.PrintSourceLine();
      }
      laid.font = c.GetFont();
      laid.encoding = c.Encoding();
      laid.drawn = laid.printer->TakePages();
    } catch (...) {
      run.error = std::current_exception();
    }
  };
  auto worker = [&](PageDrafter* drafter) {
    for (;;) {
      Run* run = nullptr;
      std::vector<std::unique_ptr<Run>> freed;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The runs put in place go back here to be freed: their memory is this
        // thread's allocator's.
        freed.swap(spent);
        lock.unlock();
        freed.clear();
        lock.lock();
        work.wait(lock, [&] {
          return quit || (taken < noted && runs[taken - front]->ready && taken < joined + window) ||
                 (all_noted && taken >= noted);
        });
        if (quit || taken >= noted) return;
        run = runs[taken++ - front].get();
      }
      lay_out(*run, *drafter);
      bool oldest = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        run->done = true;
        oldest = run == runs.front().get();
      }
      // This thread waits for the oldest run only.
      if (oldest) done.notify_one();
    }
  };

  // However this thread leaves (a stop, a failure), the workers end first.
  WorkerThreads threads(mutex, work, quit, &abandon);
  for (auto& d : drafters) threads.Start(worker, d.get());

  // Puts the pages of the oldest run in place, once it is laid out; with wait
  // false, only when it is already. While it waits, this thread lays out the
  // next run no worker has taken yet.
  auto put_oldest = [&](bool wait) {
    std::unique_ptr<Run> run;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (runs.empty()) return false;
      const Run* oldest = runs.front().get();
      // One whose lines are not all there yet is not laid out before more are read.
      if (!oldest->ready || (!wait && !oldest->done)) return false;
      while (!oldest->done && own && taken < noted && runs[taken - front]->ready &&
             taken < joined + window) {
        Run* next = runs[taken++ - front].get();
        lock.unlock();
        lay_out(*next, *own);
        lock.lock();
        next->done = true;
      }
      done.wait(lock, [&] { return oldest->done; });
      run = std::move(runs.front());
    }
    if (run->error) std::rethrow_exception(run->error);
    Laid& laid = *run->laid;
    const Listings* e = laid.engine.get();
    std::unique_ptr<Listings> here;
    if (laid.drawn) {
      laid.printer->Replay(printer(), sink(), *laid.drawn);
      // The canvas goes on in the font and encoding the run left its own in.
      Canvas& c = canvas();
      c.SetFontName(laid.font.name);
      c.SetFontSize(laid.font.size);
      c.SetFontStyle(laid.font.style);
      c.SetEncoding(laid.encoding);
    } else {
      // Pages that cannot be put in the file as they are (a character that
      // another face draws, its codes given in the order of first use) are
      // drawn here, the run laid out again.
      OwnLists& l = laid.lists;
      l = OwnLists{};
      here = std::make_unique<Listings>(this->services(), l.Lists(run->lines), laid.table,
                                        options(), sink());
      prepare(*here, *run, printing.running_page);
      for (here->State.LineIndex = run->first; here->State.LineIndex < run->end;
           ++here->State.LineIndex) {
        here->StyleSourceLine();
        here->PrintSourceLine();
      }
      e = here.get();
    }
    const TStrings& headings = e->ProcedureList;
    for (int i = 0; i < headings.Count(); ++i)
      ProcedureList.AddLineOf(headings, i, headings.Number(i));
    const ListingState& s = e->State;
    printing = {s.PenY, s.PenAdvance, s.LineOnPage, s.UnitPage, s.RunningPage, s.ProcedureLine};
    // Its lines were this thread's to allocate: freed here, they keep the
    // workers off this thread's allocator.
    run->lines = TStrings();
    {
      std::lock_guard<std::mutex> lock(mutex);
      runs.pop_front();
      ++front;
      ++joined;
      spent.push_back(std::move(run));
    }
    // One more run may be taken.
    work.notify_one();
    return true;
  };

  // The rest of the lines: the summary's scan, the runs noted on the way, and
  // the pages of each run put in place as soon as it is laid out.
  // The summary's material is gathered only for a summary.
  const bool scan = Summary();
  Run* current = nullptr;   // the run the line is in
  Run* previous = nullptr;  // the run before it, while it takes the lines after it
  auto make_ready = [&](Run*& run) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      run->ready = true;
    }
    work.notify_one();
    run = nullptr;
  };
  for (; State.LineIndex < count; ++State.LineIndex) {
    const int i = State.LineIndex;
    if (file) ReadUnitLinesAhead(*file);
    if (current == nullptr || starts_run()) {
      auto run = std::make_unique<Run>();
      run->first = i;
      run->page = static_cast<int>(printed / PageLines);
      run->style = State.Style;
      run->lines.StartAt(i);
      if (previous) make_ready(previous);
      if (current) current->end = i;
      previous = current;
      current = run.get();
      {
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(std::move(run));
        ++noted;
      }
      // Put in place what is laid out, and wait for it while this thread is
      // far enough ahead.
      while (put_oldest(false)) {
      }
      while (noted - joined > 2 * window && put_oldest(true)) {
      }
    }
    const std::string_view line = LineBuffer[i];
    current->lines.Add(line);
    if (previous) {
      previous->lines.Add(line);
      if (i + 1 >= previous->end + 3) make_ready(previous);
    }
    printed += printed_lines(i, line);
    if (scan) {
      ScanDeclarations();
    } else {
      // Without a summary only the styling state a run starts in is needed.
      State.Style = pascal::LineStateAfter(syntax(), line, State.Style);
    }
    BeginSourceLine();
  }
  if (previous) make_ready(previous);
  if (current) {
    current->end = count;
    make_ready(current);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    all_noted = true;
  }
  work.notify_all();
  while (put_oldest(true)) {
  }

  // As the lines' loop leaves the state: read to the end, the pages printed.
  State.PenY = printing.pen_y;
  State.PenAdvance = printing.pen_advance;
  State.LineOnPage = printing.line_on_page;
  State.UnitPage = printing.unit_page;
  State.ProcedureLine = printing.procedure_line;
  State.RunningPage = printing.running_page;
  styled_index_ = -1;
  return true;
}

}  // namespace qpl
