#include "pdf/page_compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qpl {
namespace {

// "z" and the content, taking longer for some pages than for others, so that a
// worker that finished pages out of order would show it.
void SlowCompress(std::string_view content, std::string& out) {
  const int n = std::stoi(std::string(content.substr(5)));
  std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 13 * 100));
  out = "z" + std::string(content);
}

TEST(PageCompressor, HandsThePagesBackInPageOrder) {
  for (std::size_t workers : {0, 1, 3}) {
    SCOPED_TRACE(workers);
    PageCompressor compressor(SlowCompress, workers);
    std::vector<std::string> written;
    auto write = [&](std::string_view page) { written.emplace_back(page); };
    std::vector<std::string> expected;
    for (int n = 0; n < 60; ++n) {
      std::string content = "page " + std::to_string(n);
      expected.push_back("z" + content);
      compressor.Submit(content);
      EXPECT_EQ(content, "");
      compressor.Collect(compressor.InFlight(), write);
      // Never more pages held back than it may keep.
      EXPECT_GE(written.size() + compressor.InFlight(), static_cast<std::size_t>(n + 1));
    }
    compressor.Collect(0, write);
    EXPECT_EQ(written, expected);
  }
}

// Pages handed over compressed already go out in their place among the others,
// and are never compressed again.
TEST(PageCompressor, WritesPagesCompressedElsewhereInTheirPlaceWithoutCompressingThem) {
  // Which pages come compressed: every other, runs longer than a batch, the
  // first ones, the last ones.
  const std::vector<bool (*)(int)> patterns = {
      [](int n) { return n % 2 == 1; },
      [](int n) { return n / 11 % 2 == 0; },
      [](int n) { return n < 5; },
      [](int n) { return n >= 50; },
  };
  for (std::size_t workers : {0, 1, 3}) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      SCOPED_TRACE(testing::Message() << workers << " workers, pattern " << p);
      std::mutex mutex;
      std::vector<std::string> compressed_here;
      PageCompressor compressor(
          [&](std::string_view content, std::string& out) {
            SlowCompress(content, out);
            std::lock_guard<std::mutex> lock(mutex);
            compressed_here.emplace_back(content);
          },
          workers);
      std::vector<std::string> written, expected, expected_here;
      auto write = [&](std::string_view page) { written.emplace_back(page); };
      for (int n = 0; n < 60; ++n) {
        std::string content = "page " + std::to_string(n);
        expected.push_back("z" + content);
        if (patterns[p](n)) {
          std::string compressed = "z" + content;
          compressor.SubmitCompressed(compressed);
        } else {
          expected_here.push_back(content);
          compressor.Submit(content);
        }
        compressor.Collect(compressor.InFlight(), write);
      }
      compressor.Collect(0, write);
      EXPECT_EQ(written, expected);
      std::sort(compressed_here.begin(), compressed_here.end());
      std::sort(expected_here.begin(), expected_here.end());
      EXPECT_EQ(compressed_here, expected_here);
    }
  }
}

TEST(PageCompressor, APageThatCannotBeCompressedEndsTheWorkAfterThePagesBeforeIt) {
  for (std::size_t workers : {0, 1, 3}) {
    SCOPED_TRACE(workers);
    PageCompressor compressor(
        [](std::string_view content, std::string& out) {
          if (content == "page 3") throw std::runtime_error("no memory for page 3");
          SlowCompress(content, out);
        },
        workers);
    std::vector<std::string> written;
    auto write = [&](std::string_view page) { written.emplace_back(page); };
    for (int n = 0; n < 8; ++n) {
      std::string content = "page " + std::to_string(n);
      compressor.Submit(content);
    }
    try {
      compressor.Collect(0, write);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no memory for page 3");
    }
    EXPECT_EQ(written, (std::vector<std::string>{"zpage 0", "zpage 1", "zpage 2"}));
    // Nothing of the failed work is left; the compressor takes new pages.
    compressor.Collect(0, write);
    EXPECT_EQ(written.size(), 3u);
    std::string next = "page 9";
    compressor.Submit(next);
    compressor.Collect(0, write);
    EXPECT_EQ(written.back(), "zpage 9");
  }
}

TEST(PageCompressor, ClearDropsWhatIsPendingAndADestroyedOneStopsItsWorker) {
  PageCompressor compressor(SlowCompress, 3);
  std::vector<std::string> written;
  auto write = [&](std::string_view page) { written.emplace_back(page); };
  for (int n = 0; n < 20; ++n) {
    std::string content = "page " + std::to_string(n);
    compressor.Submit(content);
  }
  compressor.Clear();
  compressor.Collect(0, write);
  EXPECT_TRUE(written.empty());
  // Destroyed with pages still pending: the worker stops without them.
  PageCompressor pending(SlowCompress, 2);
  for (int n = 0; n < 20; ++n) {
    std::string content = "page " + std::to_string(n);
    pending.Submit(content);
  }
}

// The first page is compressed where it is handed over: a one-page document
// starts no thread. The pages of a full batch after it are the workers'.
TEST(PageCompressor, CompressesTheFirstPageWhereItIsHandedOverAndABatchOnTheWorkers) {
  const std::thread::id drawing = std::this_thread::get_id();
  std::vector<bool> on_drawing_thread;
  std::mutex mutex;
  PageCompressor compressor(
      [&](std::string_view content, std::string& out) {
        const std::lock_guard<std::mutex> lock(mutex);
        on_drawing_thread.push_back(std::this_thread::get_id() == drawing);
        out = content;
      },
      2);
  auto compressed = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return on_drawing_thread;
  };
  std::string first = "page 0";
  compressor.Submit(first);
  EXPECT_EQ(compressed(), std::vector<bool>{true});
  const std::size_t pages = 1 + PageCompressor::kBatch;
  for (std::size_t n = 1; n < pages; ++n) {
    std::string content = "page " + std::to_string(n);
    compressor.Submit(content);
  }
  // The workers take the batch without being waited for (on a loaded machine
  // they may be slow to wake: the bound is generous).
  for (int wait = 0; wait < 30000 && compressed().size() < pages; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<bool> expected(pages, false);
  expected[0] = true;
  EXPECT_EQ(compressed(), expected);
  std::vector<std::string> written;
  compressor.Collect(0, [&](std::string_view page) { written.emplace_back(page); });
  EXPECT_EQ(written.size(), pages);
}

}  // namespace
}  // namespace qpl
