// A project's unit listings laid out ahead: worker threads each take the next
// unit, lay its listing out (with its summary and form, as the options ask) into
// a DocumentRecording with a listing engine of their own, and this thread
// replays the recordings in the project's order on the real printer and sink.
// The printer therefore sees the same calls in the same order as when the units
// are laid out here one after the other, and writes the same bytes; only the
// running page numbers of the page headers are left to the replay.
//
// What cannot be laid out apart from the listings before it is laid out here:
// the cross-reference (it gathers from every listing), the comparison with old
// versions, the classic syntax (its style state runs on from listing to
// listing), a traced canvas, a printer
// that has no canvas to measure with elsewhere (a printer on paper, the
// window's), and one core.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/document_recording.h"
#include "host/runtime.h"
#include "listings/listings.h"
#include "listings/work_ahead.h"

namespace qpl {

namespace {

// Units whose files one thread looks for when a project is long.
constexpr int kUnitsPerSlice = 500;

// The memory of the listings freed is kept in each thread's pool for the next
// ones rather than given back to the system and faulted in again, and a
// listing's large buffers come from the pools rather than from mappings of
// their own: a project's listings are alike in size, one after the other.
constexpr int kKeptFree = 4 << 20;
constexpr int kMappedFrom = 2 << 20;
void KeepListingMemory() {
  static const bool kept = [] {
    ::mallopt(M_TRIM_THRESHOLD, kKeptFree);
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    return true;
  }();
  (void)kept;
}

// Draws the pages of a recorded listing with a drafter, its headers numbered
// from running.
std::unique_ptr<DrawnPages> DrawAhead(const DocumentRecording& r, PageDrafter& drafter,
                                      int running) {
  using Kind = DocumentRecording::Kind;
  Canvas& c = drafter.GetCanvas();
  // Drawing pages ahead calls for a printer; their labels are the real printer's.
  CanvasOnlyPrinter labels(c);
  bool open = false;
  DocumentRecording::FontSetter fonts(r, c);
  for (const DocumentRecording::Event& e : r.events()) {
    if (e.kind == Kind::kText || e.kind == Kind::kChannel || e.kind == Kind::kRectangle ||
        e.kind == Kind::kLine)
      fonts.Use(e);
    const std::string_view text = r.Text(e.text, e.length);
    switch (e.kind) {
      case Kind::kBeginDoc:
      case Kind::kNewPage:
        if (open) drafter.EndPage();
        drafter.StartPage();
        open = true;
        break;
      case Kind::kEndDoc:
      case Kind::kAbort:
        if (open) drafter.EndPage();
        open = false;
        break;
      case Kind::kText:
        c.TextOut(e.a, e.b, text);
        break;
      case Kind::kChannel:
        c.ChannelOut(e.a, e.b, text);
        break;
      case Kind::kRectangle:
        c.Rectangle(e.a, e.b, e.c, e.d);
        break;
      case Kind::kLine:
        c.Line(e.a, e.b, e.c, e.d, static_cast<LineStyle>(e.length2));
        break;
      case Kind::kPageHeading:
        c.SetEncoding(static_cast<TextEncoding>(e.encoding));
        DrawPageHeading(labels, c, r.headings()[static_cast<std::size_t>(e.a)], running++);
        break;
      default:
        break;
    }
  }
  if (open) drafter.EndPage();
  std::unique_ptr<DrawnPages> pages = drafter.TakePages();
  if (!pages->Usable()) pages.reset();
  return pages;
}

}  // namespace

bool Listings::PrintUnitsAhead(const std::vector<std::string>& titles) {
  const int workers = LayoutWorkers();
  if (workers < 1 || project_index_ || cross_reference() || services().changes ||
      syntax() != pascal::Syntax::kToday || canvas().Trace())
    return false;
  // The units printed, as the walk finds them; a long project's files are
  // looked for on several threads, a slice each.
  const int units = UnitList.Count();
  std::vector<char> found(static_cast<std::size_t>(units));
  const TStrings& names = UnitList;
  const int slices = std::clamp(units / kUnitsPerSlice, 1, workers + 1);
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(slices));
  auto look = [&](int slice) {
    try {
      const auto at = [&](int s) { return static_cast<int>(std::int64_t{units} * s / slices); };
      for (int i = at(slice); i < at(slice + 1); ++i)
        found[static_cast<std::size_t>(i)] = FileExists(names[i]) ? 1 : 0;
    } catch (...) {
      failed[static_cast<std::size_t>(slice)] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> looking;
    int slice = 1;
    try {
      for (; slice < slices; ++slice) looking.emplace_back(look, slice);
    } catch (const std::system_error&) {
      for (; slice < slices; ++slice) look(slice);  // no thread for the rest
    }
    look(0);
    for (std::thread& t : looking) t.join();
  }
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  std::vector<int> printed;
  for (int i = 0; i < units; ++i)
    if (found[static_cast<std::size_t>(i)]) printed.push_back(i);
  if (printed.size() < 2) return false;
  KeepListingMemory();
  // Each worker measures with a canvas of its own; with a drafter, it draws
  // the pages too, once their running pages are known.
  struct Tools {
    std::unique_ptr<PageDrafter> drafter;
    // For pages whose fonts may give codes in order of first use (UTF-8 text):
    // they start from the codes given so far, and the replay checks that the
    // codes they gave are those the printer gives there.
    std::unique_ptr<PageDrafter> ordered;
    std::unique_ptr<Canvas> measure;
    DocumentRecording::Buffers spare;  // of a recording whose drawings were dropped
    Canvas& canvas() { return drafter ? drafter->GetCanvas() : *measure; }
  };
  // This thread's own, for the work it takes on while it waits.
  std::vector<Tools> tools(static_cast<std::size_t>(workers) + 1);
  // With one or two workers, this thread's drawing keeps pace with their
  // laying out; with more it would hold them up.
  const bool draw_ahead = workers >= 3;
  for (Tools& t : tools) {
    if (draw_ahead) t.drafter = printer().NewPageDrafter();
    if (t.drafter) t.ordered = printer().NewOrderedCodesDrafter();
    if (!t.drafter) t.measure = printer().NewMeasuringCanvas();
    if (!t.drafter && !t.measure) return false;
  }

  // What each listing starts from, taken before this thread changes it.
  struct Unit {
    int index = 0;
    std::string file, title;
  };
  std::vector<Unit> work;
  for (int i : printed) work.push_back({i, std::string(UnitList[i]), UnitTitle(titles, i)});
  const ListingState start = State;
  const int first_serial = listing_serial_;
  const int page_width = printer().PageWidth(), page_height = printer().PageHeight();
  const bool attaches = printer().AttachesSources();

  struct Laid {
    std::unique_ptr<DocumentRecording> recording;
    OwnLists lists;
    TTable table;
    std::unique_ptr<Listings> engine;
    std::exception_ptr error;
    std::unique_ptr<DrawnPages> drawn;  // nullptr: the replay draws
  };
  const std::size_t count = work.size();
  // Listings laid out and not yet printed: a bounded window, so that memory
  // stays flat however many units the project has.
  const std::size_t window = 2 * static_cast<std::size_t>(workers) + 2;
  constexpr std::size_t kRoomFor = 3;
  std::mutex mutex;
  // Work for the workers (room in the window, pages to draw), and a listing
  // ready for this thread; each waited for only when nothing else is left.
  std::condition_variable work_cv, ready;
  std::size_t idle = 0;   // workers waiting on work_cv
  bool awaiting = false;  // this thread waits on ready
  std::vector<std::unique_ptr<Laid>> laid(count);
  // Listings printed, for a worker to free: their memory is the workers' own,
  // which this thread would free only by taking their allocator's locks.
  std::vector<std::unique_ptr<Laid>> spent;
  std::size_t next = 0, joined = 0;
  bool quit = false;
  std::atomic<bool> abandon{false};
  // The running page each listing starts from, known once the listings before
  // it are laid out: starts[k] for k up to known.
  std::vector<int> headings(count), starts(count + 1);
  std::vector<bool> counted(count);
  std::size_t known = 0;
  starts[0] = start.RunningPage;
  // Listings laid out whose pages wait to be drawn until their running page is
  // known, by index; a worker draws the first of them rather than wait.
  std::vector<std::unique_ptr<Laid>> undrawn(count);
  std::set<std::size_t> to_draw;

  // Under the lock: whether the pages of a listing laid out can be drawn.
  auto drawable = [&] { return !to_draw.empty() && *to_draw.begin() < known; };

  auto lay_out = [&](Tools& t, std::size_t k) {
    auto unit = std::make_unique<Laid>();
    unit->recording =
        std::make_unique<DocumentRecording>(t.canvas(), page_width, page_height, &abandon);
    unit->recording->Reuse(std::move(t.spare));
    unit->recording->SetAttachesSources(attaches);
    const ListingServices services{unit->recording.get(), this->services().clock, nullptr, false};
    unit->engine = std::make_unique<Listings>(services, unit->lists.Lists(), unit->table, options(),
                                              *unit->recording);
    Listings& e = *unit->engine;
    e.State = start;
    e.State.UnitIndex = work[k].index;
    e.State.FileName = work[k].file;
    e.State.DisplayName = work[k].title;
    e.listing_serial_ = first_serial + static_cast<int>(k);
    e.unit_anchor_ = "unit " + std::to_string(work[k].index);
    e.in_unit_walk_ = true;
    e.RecordInto(unit->recording.get());
    try {
      e.PrintUnit();
    } catch (...) {
      unit->error = std::current_exception();
    }
    return unit;
  };
  // Under the lock: a listing done for this thread.
  auto deliver = [&](std::size_t k, std::unique_ptr<Laid> unit) {
    laid[k] = std::move(unit);
    if (k == joined && awaiting) ready.notify_one();
  };
  auto draw = [&](Tools* t, Laid& unit, std::size_t k) {
    if (unit.error) return;
    try {
      // Pages that may be refused keep their drawings, for the replay to draw.
      const bool ordered = t->ordered && unit.recording->MayGiveCodes();
      unit.drawn = DrawAhead(*unit.recording, ordered ? *t->ordered : *t->drafter, starts[k]);
      if (unit.drawn && !ordered) unit.recording->DropDrawings(&t->spare);
    } catch (...) {
      unit.drawn.reset();  // the replay draws them, and meets the failure there
    }
  };
  // Under the lock, on a worker or on this thread while the listing it is to
  // print next is not ready: one piece of work, pages to draw first (the
  // listings they belong to are printed first), else the next listing to lay
  // out while there is room for it. False when there is none. A worker frees
  // the listings printed meanwhile into freed.
  auto step = [&](Tools* t, std::unique_lock<std::mutex>& lock,
                  std::vector<std::unique_ptr<Laid>>* freed) {
    if (drawable()) {
      const std::size_t j = *to_draw.begin();
      to_draw.erase(to_draw.begin());
      std::unique_ptr<Laid> unit = std::move(undrawn[j]);
      lock.unlock();
      draw(t, *unit, j);
      lock.lock();
      deliver(j, std::move(unit));
      return true;
    }
    if (next >= count || next >= joined + window) return false;
    const std::size_t k = next++;
    if (freed) freed->swap(spent);
    lock.unlock();
    if (freed) freed->clear();
    std::unique_ptr<Laid> unit;
    try {
      unit = lay_out(*t, k);
    } catch (...) {
      // Not even set up (out of memory): the failure is this unit's.
      unit = std::make_unique<Laid>();
      unit->error = std::current_exception();
    }
    lock.lock();
    if (!t->drafter) {
      deliver(k, std::move(unit));
      return true;
    }
    headings[k] = unit->recording ? static_cast<int>(unit->recording->headings().size()) : 0;
    counted[k] = true;
    const std::size_t before = known;
    while (known < count && counted[known]) {
      starts[known + 1] = starts[known] + headings[known];
      ++known;
    }
    // Pages of listings waiting for this one's are others' to draw, this
    // thread's first when it waits.
    if (before < known && drawable()) {
      if (awaiting) ready.notify_one();
      if (idle > 0) work_cv.notify_all();
    }
    if (k < known) {
      lock.unlock();
      draw(t, *unit, k);
      lock.lock();
      deliver(k, std::move(unit));
    } else {
      undrawn[k] = std::move(unit);
      to_draw.insert(k);
    }
    return true;
  };
  auto worker = [&](Tools* t) {
    std::vector<std::unique_ptr<Laid>> freed;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (quit) return;
      if (step(t, lock, &freed)) continue;
      if (next >= count && to_draw.empty()) return;
      ++idle;
      work_cv.wait(lock);
      --idle;
    }
  };

  // However this thread leaves (a stop, a failure), the workers end first.
  WorkerThreads threads(mutex, work_cv, quit, &abandon);
  Tools& own = tools.back();
  const int thread_count = std::min(workers, static_cast<int>(count));
  for (int w = 0; w < thread_count; ++w) threads.Start(worker, &tools[static_cast<std::size_t>(w)]);

  for (std::size_t k = 0; k < count; ++k) {
    std::unique_ptr<Laid> unit;
    {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        while (!laid[k] && step(&own, lock, nullptr)) {
        }
        if (laid[k]) break;
        awaiting = true;
        ready.wait(lock, [&] { return laid[k] != nullptr || drawable(); });
        awaiting = false;
      }
      unit = std::move(laid[k]);
      ++joined;
      // Room in the window for the workers that wait for it, made a few
      // listings at a time: each wake-up costs this thread.
      const std::size_t free = joined + window - next;
      if (idle > 0 && next < count && (free >= kRoomFor || next + free >= count)) {
        for (std::size_t w = std::min(idle, free); w > 0; --w) work_cv.notify_one();
      }
    }
    if (unit->engine) {
      // Pages drawn from the codes given before those of the listings
      // before them were printed: taken only when they came out the same.
      if (unit->drawn && !unit->recording->DrawingsDropped() &&
          !printer().TakesDrawnPages(*unit->drawn))
        unit->drawn.reset();
      Replay(*unit->recording, unit->drawn.get());
      // This engine is left as the listing left its own: the state but for the
      // running page, which the replay has counted on, and the lists.
      Listings& e = *unit->engine;
      const int running = State.RunningPage;
      State = e.State;
      State.RunningPage = running;
      listing_serial_ = e.listing_serial_;
      unit_anchor_ = e.unit_anchor_;
      form_unit_ = e.form_unit_;
      // Swapped: the lists they replace go with the listing, to be freed by a
      // worker, in whose allocator's memory they mostly are.
      std::swap(TableList, e.TableList);
      std::swap(ProcedureList, e.ProcedureList);
      std::swap(RecordList, e.RecordList);
      std::swap(VariableList, e.VariableList);
      std::swap(ConstantList, e.ConstantList);
      std::swap(LineBuffer, e.LineBuffer);
    }
    if (unit->error) {
      // The document it was printing is dropped as the listing's would be.
      if (unit->recording && unit->recording->DocumentOpen()) printer().Abort();
      std::rethrow_exception(unit->error);
    }
    std::lock_guard<std::mutex> lock(mutex);
    spent.push_back(std::move(unit));
  }
  // As the walk leaves it: past the last unit, named by the last one looked at.
  State.UnitIndex = units;
  if (printed.back() != units - 1) State.FileName = UnitList[units - 1];
  return true;
}

}  // namespace qpl
