#pragma once
// Compresses the finished pages of a PDF on a worker thread while the next ones
// are drawn, and hands them back in page order, so that the file is the same
// byte for byte as when each page is compressed where it ends. With one core
// (or threaded false) the pages are compressed as they are handed over.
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

  // Pages handed over and not yet collected, at most, before Collect waits.
  static constexpr std::size_t kInFlight = 4;

  PageCompressor(Compress compress, bool threaded);
  ~PageCompressor();
  PageCompressor(const PageCompressor&) = delete;
  PageCompressor& operator=(const PageCompressor&) = delete;

  // Whether this machine lets the process run on more than one core.
  static bool SeveralCores();

  // Takes the page's content; content is left empty, ready for the next page.
  void Submit(std::string& content);
  // Calls write for each page that is compressed, in page order, waiting until
  // no more than keep pages are left (keep 0: all of them). Rethrows the error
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

  const Compress compress_;
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::unique_ptr<Job>> jobs_;  // in page order
  std::size_t next_ = 0;                   // jobs_[next_] is the next for the worker
  bool busy_ = false;                      // the worker is compressing jobs_[next_]
  bool stop_ = false;
  std::vector<std::unique_ptr<Job>> spare_;  // jobs whose buffers are reused
  std::thread worker_;
};

}  // namespace qpl
