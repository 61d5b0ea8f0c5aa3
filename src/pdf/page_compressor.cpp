#include "pdf/page_compressor.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace qpl {

PageCompressor::PageCompressor(Compress compress, std::size_t workers)
    : compress_(std::move(compress)), workers_(workers) {}

PageCompressor::~PageCompressor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t PageCompressor::Cores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&cpus), 1));
}

std::size_t PageCompressor::WorkersForCores() { return std::min(Cores() - 1, kMaxWorkers); }

void PageCompressor::CompressJob(Job& job) {
  try {
    compress_(job.content, job.compressed);
  } catch (...) {
    job.error = std::current_exception();
  }
}

std::unique_ptr<PageCompressor::Job> PageCompressor::SpareJob() {
  if (spare_.empty()) return std::make_unique<Job>();
  std::unique_ptr<Job> job = std::move(spare_.back());
  spare_.pop_back();
  return job;
}

void PageCompressor::Submit(std::string& content) {
  std::unique_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job = SpareJob();
  }
  job->done = false;
  job->error = nullptr;
  job->content.swap(content);  // content gets the reused buffer
  content.clear();
  const bool first = !submitted_;
  submitted_ = true;
  if (threads_.empty() && (workers_ == 0 || first)) {
    CompressJob(*job);
    job->done = true;
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    ++next_;
    return;
  }
  while (threads_.size() < workers_) threads_.emplace_back([this] { Run(); });
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    wake = BatchWaiting();
  }
  if (wake) work_.notify_one();
}

void PageCompressor::SubmitCompressed(std::string& compressed) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Job> job = SpareJob();
  job->content.clear();
  job->error = nullptr;
  job->compressed.swap(compressed);
  job->done = true;
  submitted_ = true;
  const bool taken = next_ == jobs_.size();
  jobs_.push_back(std::move(job));
  if (taken) ++next_;
}

bool PageCompressor::Pending() {
  while (next_ < jobs_.size() && jobs_[next_]->done) ++next_;
  return next_ < jobs_.size();
}

bool PageCompressor::BatchWaiting() { return Pending() && jobs_.size() - next_ >= kBatch; }

void PageCompressor::Collect(std::size_t keep, const Write& write) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!jobs_.empty() && jobs_.front()->done) {
      std::unique_ptr<Job> job = std::move(jobs_.front());
      jobs_.pop_front();
      if (next_ > 0) --next_;
      if (job->error) {
        const std::exception_ptr error = job->error;
        lock.unlock();
        Clear();
        std::rethrow_exception(error);
      }
      lock.unlock();
      write(job->compressed);
      // A large page's buffers are not kept for the next ones.
      if (job->content.capacity() > (1u << 20)) std::string().swap(job->content);
      if (job->compressed.capacity() > (1u << 20)) std::string().swap(job->compressed);
      lock.lock();
      spare_.push_back(std::move(job));
    }
    if (jobs_.size() <= keep) return;
    // A page no worker took yet (one short of a batch, at the end of a document)
    // is compressed here rather than waited for.
    if (Pending()) {
      Job& job = *jobs_[next_++];
      ++busy_;
      lock.unlock();
      CompressJob(job);
      lock.lock();
      --busy_;
      job.done = true;
      if (busy_ == 0) finished_.notify_all();
      continue;
    }
    finished_.wait(lock);
  }
}

void PageCompressor::Clear() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The jobs being compressed are the workers' until they are done.
  finished_.wait(lock, [this] { return busy_ == 0; });
  jobs_.clear();
  next_ = 0;
}

void PageCompressor::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A worker waits for a whole batch, and once woken takes every page left
  // before it waits again: a page handed over while it works is its too.
  bool woken = false;
  for (;;) {
    if (!woken || !Pending()) {
      work_.wait(lock, [this] { return stop_ || BatchWaiting(); });
      woken = true;
    }
    if (stop_) return;
    Job& job = *jobs_[next_++];
    ++busy_;
    lock.unlock();
    CompressJob(job);
    lock.lock();
    --busy_;
    job.done = true;
    // Collect waits for the first page, Clear for no work in hand.
    if (&job == jobs_.front().get() || busy_ == 0) finished_.notify_all();
  }
}

}  // namespace qpl
