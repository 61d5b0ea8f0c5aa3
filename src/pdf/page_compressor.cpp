#include "pdf/page_compressor.h"

#include <sched.h>

#include <utility>

namespace qpl {

PageCompressor::PageCompressor(Compress compress, bool threaded) : compress_(std::move(compress)) {
  if (threaded) worker_ = std::thread([this] { Run(); });
}

PageCompressor::~PageCompressor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool PageCompressor::SeveralCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
  return CPU_COUNT(&cpus) > 1;
}

void PageCompressor::CompressJob(Job& job) {
  try {
    compress_(job.content, job.compressed);
  } catch (...) {
    job.error = std::current_exception();
  }
}

void PageCompressor::Submit(std::string& content) {
  std::unique_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!job) job = std::make_unique<Job>();
  job->done = false;
  job->error = nullptr;
  job->content.swap(content);  // content gets the reused buffer
  content.clear();
  if (!worker_.joinable()) {
    CompressJob(*job);
    job->done = true;
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    ++next_;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  work_.notify_one();
}

void PageCompressor::Collect(std::size_t keep, const Write& write) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!jobs_.empty() && jobs_.front()->done) {
      std::unique_ptr<Job> job = std::move(jobs_.front());
      jobs_.pop_front();
      --next_;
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
    finished_.wait(lock);
  }
}

void PageCompressor::Clear() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The job being compressed is the worker's until it is done.
  finished_.wait(lock, [this] { return !busy_; });
  jobs_.clear();
  next_ = 0;
}

void PageCompressor::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || next_ < jobs_.size(); });
    if (stop_) return;
    Job& job = *jobs_[next_];
    busy_ = true;
    lock.unlock();
    CompressJob(job);
    lock.lock();
    busy_ = false;
    job.done = true;
    ++next_;
    finished_.notify_all();
  }
}

}  // namespace qpl
