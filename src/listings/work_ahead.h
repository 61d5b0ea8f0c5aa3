#pragma once

// What the listings that work ahead on several threads share: worker threads
// ended on every way out of the scope that started them, and a printer that is
// only a canvas.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/listing_engine.h"
#include "printing/canvas.h"

namespace qpl {

// Threads that end however the scope that holds them is left (a stop, a
// failure): quit is set under mutex, abandon too when there is one, the
// threads waiting on wake are woken, and each is joined.
class WorkerThreads {
 public:
  WorkerThreads(std::mutex& mutex, std::condition_variable& wake, bool& quit,
                std::atomic<bool>* abandon = nullptr)
      : mutex_(mutex), wake_(wake), quit_(quit), abandon_(abandon) {}
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    if (abandon_) *abandon_ = true;
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  template <class... Args>
  void Start(Args&&... args) {
    threads_.emplace_back(std::forward<Args>(args)...);
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& wake_;
  bool& quit_;
  std::atomic<bool>* abandon_;
  std::vector<std::thread> threads_;
};

// The work lists and line buffer of a listing laid out on another thread.
struct OwnLists {
  TStrings units, tables, procedures, records, variables, constants, lines;
  ListingLists Lists() { return Lists(lines); }
  // The same with lines held elsewhere (a run of a long unit's lines).
  ListingLists Lists(TStrings& held) {
    return ListingLists{units, tables, procedures, records, variables, constants, held};
  }
};

// A printer that is a canvas and nothing else: what a listing laid out or
// measured on another thread prints to, where the real printer's pages are
// not its own.
class CanvasOnlyPrinter : public Printer {
 public:
  explicit CanvasOnlyPrinter(Canvas& canvas) : canvas_(canvas) {}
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

}  // namespace qpl
