#include "host/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "host/errors.h"
#include "host/file_io.h"
#include "host/runtime.h"
#include "host/stop.h"
#include "host/utf8.h"

namespace qpl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Splits the text into lines as it comes and checks on the way whether it is
// UTF-8.
class LineSplitter {
 public:
  LineSplitter(std::size_t max_line_length, const std::function<void(std::string_view line)>& add)
      : max_line_length_(max_line_length), add_(add) {}

  // Takes the text by runs between line ends: a line that lies whole in data
  // goes to add as it stands there; only one that runs on past its end is
  // collected.
  void Feed(std::string_view data) {
    utf8_.Feed(data);
    const char* p = data.data();
    const char* const end = p + data.size();
    if (after_cr_ && p != end) {
      after_cr_ = false;
      if (*p == '\n') ++p;
    }
    while (p != end) {
      const char* q = p;
      while (q != end && *q != '\r' && *q != '\n') ++q;
      const std::string_view run(p, static_cast<std::size_t>(q - p));
      if (q == end) {
        Keep(run);
        break;
      }
      if (!open_line_) {
        add_(Cut(run));
      } else {
        Keep(run);
        EndLine();
      }
      // A line end: CR LF is one.
      p = q + 1;
      if (*q == '\r') {
        if (p == end)
          after_cr_ = true;
        else if (*p == '\n')
          ++p;
      }
    }
  }

  LinesRead Finish() {
    if (open_line_) EndLine();
    return {.utf8 = utf8_.Valid() && utf8_.SawNonAscii()};
  }

 private:
  // A character takes at most this many bytes.
  static constexpr std::size_t kMaxCharBytes = 4;

  // The first max_line_length_ characters of a line.
  std::string_view Cut(std::string_view line) const {
    if (line.size() <= max_line_length_) return line;
    return line.substr(0, utf8::PrefixOfChars(line, max_line_length_));
  }

  // Adds to the line collected as much of a run as its first max_line_length_
  // characters may take.
  void Keep(std::string_view run) {
    const std::size_t room = max_line_length_ * kMaxCharBytes;
    if (line_.size() < room) line_.append(run.substr(0, std::min(run.size(), room - line_.size())));
    if (!run.empty()) open_line_ = true;
  }

  void EndLine() {
    add_(Cut(line_));
    line_.clear();
    open_line_ = false;
  }

  const std::size_t max_line_length_;
  const std::function<void(std::string_view line)>& add_;
  std::string line_;
  bool open_line_ = false;
  bool after_cr_ = false;
  utf8::Validator utf8_;
};

}  // namespace

LinesRead ReadLines(std::string_view path, std::size_t max_line_length,
                    const std::function<void(std::string_view line)>& add,
                    const ReadProgress& progress) {
  const std::string shown(path);
  auto resolved = ResolveHostPath(path);
  FileDescriptor fd = OpenInputFile(resolved ? *resolved : shown, shown);
  LineSplitter splitter(max_line_length, add);
  std::uint64_t size = 0;
  std::uint64_t read = 0;
  if (progress) {
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  }
  static constexpr std::size_t kChunk = 1 << 16;
  // Left uninitialised: every byte used is read into it first, and a file of
  // a few kilobytes would otherwise pay for clearing the whole chunk.
  const std::unique_ptr<char[]> chunk(new char[kChunk]);
  bool first = true;
  for (;;) {
    // A huge file is read for a while: a stop request is seen on the way.
    ThrowIfStopRequested();
    // Whole chunks, so that the first holds the byte-order mark whole.
    const ssize_t got = ReadFull(fd.Get(), chunk.get(), kChunk);
    if (got < 0) throw EInOutError("Read error on \"" + shown + "\". " + SystemReason(errno));
    if (got == 0) break;
    std::string_view data(chunk.get(), static_cast<std::size_t>(got));
    if (first && data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
    first = false;
    splitter.Feed(data);
    read += static_cast<std::uint64_t>(got);
    if (progress) progress(read, size);
  }
  return splitter.Finish();
}

}  // namespace qpl
