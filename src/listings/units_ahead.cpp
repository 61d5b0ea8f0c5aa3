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

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/document_recording.h"
#include "host/runtime.h"
#include "listings/listings.h"

namespace qpl {

namespace {

// Drawing pages ahead calls for a printer; their labels are the real printer's.
class NoPrinter : public Printer {
 public:
  explicit NoPrinter(Canvas& canvas) : canvas_(canvas) {}
  Canvas& GetCanvas() override { return canvas_; }
  int PageWidth() const override { return 0; }
  int PageHeight() const override { return 0; }

 protected:
  void DoBeginDoc() override {}
  void DoNewPage() override {}
  void DoEndDoc() override {}
  void DoAbort() override {}
  bool TracesPageEvents() const override { return false; }

 private:
  Canvas& canvas_;
};

// Draws the pages of a recorded listing with a drafter, its headers numbered
// from running.
std::unique_ptr<DrawnPages> DrawAhead(const DocumentRecording& r, PageDrafter& drafter,
                                      int running) {
  using Kind = DocumentRecording::Kind;
  Canvas& c = drafter.GetCanvas();
  NoPrinter labels(c);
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

int Headings(const DocumentRecording& r) {
  int n = 0;
  for (const DocumentRecording::Event& e : r.events())
    n += e.kind == DocumentRecording::Kind::kPageHeading ? 1 : 0;
  return n;
}

// The work lists and line buffer of a listing laid out ahead.
struct OwnLists {
  TStrings units, tables, procedures, records, variables, constants, lines;
  ListingLists Lists() {
    return ListingLists{units, tables, procedures, records, variables, constants, lines};
  }
};

}  // namespace

bool Listings::PrintUnitsAhead(const std::vector<std::string>& titles) {
  const int workers = LayoutWorkers();
  if (workers < 1 || project_index_ || cross_reference() || services().changes ||
      syntax() != pascal::Syntax::kToday || canvas().Trace())
    return false;
  // The units printed, as the walk finds them.
  const int units = UnitList.Count();
  std::vector<int> printed;
  for (int i = 0; i < units; ++i)
    if (FileExists(UnitList[i])) printed.push_back(i);
  if (printed.size() < 2) return false;
  // Each worker measures with a canvas of its own; with a drafter, it draws
  // the pages too, once their running pages are known.
  struct Tools {
    std::unique_ptr<PageDrafter> drafter;
    std::unique_ptr<Canvas> measure;
    Canvas& canvas() { return drafter ? drafter->GetCanvas() : *measure; }
  };
  std::vector<Tools> tools(static_cast<std::size_t>(workers));
  // With one or two workers, this thread's drawing keeps pace with their
  // laying out; with more it would hold them up.
  const bool draw_ahead = workers >= 3;
  for (Tools& t : tools) {
    if (draw_ahead) t.drafter = printer().NewPageDrafter();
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
  std::mutex mutex;
  // Room in the window for the workers; a listing laid out for this thread.
  std::condition_variable room, ready;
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
  std::condition_variable started;

  auto lay_out = [&](Canvas& measure, std::size_t k) {
    auto unit = std::make_unique<Laid>();
    unit->recording =
        std::make_unique<DocumentRecording>(measure, page_width, page_height, &abandon);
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
  auto worker = [&](Tools* t) {
    std::vector<std::unique_ptr<Laid>> freed;
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [&] { return quit || next >= count || next < joined + window; });
        if (quit || next >= count) return;
        k = next++;
        freed.swap(spent);
      }
      freed.clear();
      std::unique_ptr<Laid> unit;
      try {
        unit = lay_out(t->canvas(), k);
      } catch (...) {
        // Not even set up (out of memory): the failure is this unit's.
        unit = std::make_unique<Laid>();
        unit->error = std::current_exception();
      }
      if (t->drafter) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          headings[k] = unit->recording ? Headings(*unit->recording) : 0;
          counted[k] = true;
          while (known < count && counted[known]) {
            starts[known + 1] = starts[known] + headings[known];
            ++known;
          }
          started.notify_all();
          started.wait(lock, [&] { return quit || known >= k; });
        }
        if (!unit->error) {
          try {
            unit->drawn = DrawAhead(*unit->recording, *t->drafter, starts[k]);
          } catch (...) {
            unit->drawn.reset();  // the replay draws them, and meets the failure there
          }
        }
      }
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        laid[k] = std::move(unit);
        awaited = k == joined;
      }
      if (awaited) ready.notify_one();
    }
  };

  std::vector<std::thread> threads;
  // However this thread leaves (a stop, a failure), the workers end first.
  struct Join {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& room;
    bool& quit;
    std::atomic<bool>& abandon;
    std::condition_variable& started;
    ~Join() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
      }
      abandon = true;
      room.notify_all();
      started.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } join{threads, mutex, room, quit, abandon, started};
  const int thread_count = std::min(workers, static_cast<int>(count));
  for (int w = 0; w < thread_count; ++w)
    threads.emplace_back(worker, &tools[static_cast<std::size_t>(w)]);

  for (std::size_t k = 0; k < count; ++k) {
    std::unique_ptr<Laid> unit;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return laid[k] != nullptr; });
      unit = std::move(laid[k]);
      ++joined;
    }
    room.notify_one();
    if (unit->engine) {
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
      TableList = std::move(e.TableList);
      ProcedureList = std::move(e.ProcedureList);
      RecordList = std::move(e.RecordList);
      VariableList = std::move(e.VariableList);
      ConstantList = std::move(e.ConstantList);
      LineBuffer = std::move(e.LineBuffer);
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
