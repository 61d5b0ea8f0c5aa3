#pragma once
// Limits the size of the files this process writes while it exists, as a full
// disk would: a write beyond it fails with EFBIG ("File too large").

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "printing/canvas.h"

namespace qpl::test {

struct FileSizeLimit {
  rlimit saved{};
  void (*old_handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

// Draws a document of 20 pages of 60 lines, far more than a few KB of file.
inline void PrintMoreThanFits(Printer& printer) {
  printer.BeginDoc();
  for (int page = 0; page < 20; ++page) {
    for (int line = 0; line < 60; ++line)
      printer.GetCanvas().TextOut(300, 100 + line * 50,
                                  "Line " + std::to_string(page * 100 + line) +
                                      " of a listing that does not fit on this disk");
    printer.NewPage();
  }
  printer.EndDoc();
}

}  // namespace qpl::test
