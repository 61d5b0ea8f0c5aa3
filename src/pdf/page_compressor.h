#pragma once
// Compresses the finished pages of a PDF on worker threads while the next ones
// are drawn, and hands them back in page order, so that the file is the same
// byte for byte as when each page is compressed where it ends, whatever the
// number of workers. With no workers the pages are compressed as they are
// handed over; so is the first page always, so that a one-page document starts
// no thread.
//
// A page that cannot be compressed ends the work: Collect throws its error once
// the pages before it are written, and the pages after it are dropped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qpl {

class PageCompressor {
 public:
  using Compress = std::function<void(std::string_view content, std::string& compressed)>;
  using Write = std::function<void(std::string_view compressed)>;

  // The most workers worth having: drawing a page takes longer than
  // compressing it, so a few keep up with the thread that draws.
  static constexpr std::size_t kMaxWorkers = 3;

  // compress must give the same bytes for the same content on any thread.
  PageCompressor(Compress compress, std::size_t workers);
  ~PageCompressor();
  PageCompressor(const PageCompressor&) = delete;
  PageCompressor& operator=(const PageCompressor&) = delete;

  // The cores this process may run on (1 when the system does not say).
  static std::size_t Cores();
  // The workers for this process: one per core beside the drawing thread's,
  // at most kMaxWorkers.
  static std::size_t WorkersForCores();

  // Pages a worker is woken for: waking a thread for each page cost more than
  // compressing it. Collect compresses the pages no worker took when it has
  // to wait for them.
  static constexpr std::size_t kBatch = 8;

  // Pages handed over and not yet collected, at most, before Collect(InFlight())
  // waits: a batch for each worker and one being filled.
  std::size_t InFlight() const { return kBatch * (workers_ + 1); }

  // Takes the page's content; content is left empty, ready for the next page.
  void Submit(std::string& content);
  // Takes a page compressed already (by compress, elsewhere); compressed is
  // left with a buffer to reuse.
  void SubmitCompressed(std::string& compressed);
  // Calls write for each page that is compressed, in page order, waiting until
  // no more than keep pages are left (keep 0: all of them), and compressing
  // meanwhile the pages no worker took. Rethrows the error
  // of a page that could not be compressed; nothing is pending afterwards.
  void Collect(std::size_t keep, const Write& write);
  // Drops every page not yet collected.
  void Clear();

 private:
  struct Job {
    std::string content, compressed;
    bool done = false;
    std::exception_ptr error;
  };

  void Run();
  void CompressJob(Job& job);
  // Under the lock: a job to fill, a spare one when there is one.
  std::unique_ptr<Job> SpareJob();
  // Under the lock: whether a job is left for a worker, next_ moved past the
  // pages handed over compressed.
  bool Pending();
  // Under the lock: whether a whole batch of pages waits for a worker.
  bool BatchWaiting();

  const Compress compress_;
  const std::size_t workers_;
  bool submitted_ = false;  // a page was handed over: the next starts the workers
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::unique_ptr<Job>> jobs_;  // in page order
  std::size_t next_ = 0;                   // jobs_[next_] is the next one no worker took
  std::size_t busy_ = 0;                   // workers compressing a job
  bool stop_ = false;
  std::vector<std::unique_ptr<Job>> spare_;  // jobs whose buffers are reused
  std::vector<std::thread> threads_;
};

}  // namespace qpl
