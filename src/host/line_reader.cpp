#include "host/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

constexpr std::size_t kChunk = 1 << 16;

// A digest of a chunk's bytes, eight at a time in four lanes: enough to tell
// one version of a file from another, cheap beside what is done with the bytes.
std::uint64_t ChunkDigest(std::string_view data) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t lane[4] = {data.size(), 1, 2, 3};
  const char* p = data.data();
  std::size_t n = data.size();
  auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  auto mix = [](std::uint64_t h, std::uint64_t w) {
    h ^= w;
    h *= kMul;
    return h ^ (h >> 29);
  };
  for (; n >= 32; p += 32, n -= 32)
    for (std::size_t k = 0; k < 4; ++k) lane[k] = mix(lane[k], word(p + (8 * k)));
  for (; n >= 8; p += 8, n -= 8) lane[0] = mix(lane[0], word(p));
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  lane[1] = mix(lane[1], tail);
  std::uint64_t h = 0;
  for (const std::uint64_t l : lane) h = mix(h, l);
  return h;
}

// The first CR or LF from p on, else end; eight bytes at a time.
const char* LineEnd(const char* p, const char* const end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t lf = w ^ (kOnes * '\n');
    const std::uint64_t cr = w ^ (kOnes * '\r');
    // A zero byte in either: a byte of w that is LF or CR.
    if ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs) break;
  }
  while (p != end && *p != '\r' && *p != '\n') ++p;
  return p;
}

}  // namespace

// Splits the text into lines as it comes and checks on the way whether it is
// UTF-8.
class LineFile::Splitter {
 public:
  Splitter(std::size_t max_line_length, const std::function<void(std::string_view line)>& add)
      : max_line_length_(max_line_length), add_(add) {}

  // Takes the text by runs between line ends: a line that lies whole in data
  // goes to add as it stands there; only one that runs on past its end is
  // collected.
  // A splitter that need not tell whether the text is UTF-8 (its verdict known
  // already) skips the check.
  void SkipUtf8Check() { check_utf8_ = false; }

  void Feed(std::string_view data) {
    if (check_utf8_) utf8_.Feed(data);
    const char* p = data.data();
    const char* const end = p + data.size();
    if (after_cr_ && p != end) {
      after_cr_ = false;
      if (*p == '\n') ++p;
    }
    while (p != end) {
      const char* const q = LineEnd(p, end);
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
  bool check_utf8_ = true;
  utf8::Validator utf8_;
};

LineFile::LineFile(std::string_view path, std::size_t max_line_length,
                   const std::function<void(std::string_view line)>& add, const FileTrace* expected)
    : shown_(path),
      splitter_(std::make_unique<Splitter>(max_line_length, add)),
      // Left unset: only the pages a read fills are ever touched (a small
      // file's one), not the whole chunk.
      chunk_(std::make_unique_for_overwrite<char[]>(kChunk)),
      expected_(expected) {
  if (expected_) {
    splitter_->SkipUtf8Check();
    result_.utf8 = expected_->utf8;
  }
  auto resolved = ResolveHostPath(path);
  fd_ = OpenInputFile(resolved ? *resolved : shown_, shown_);
}

LineFile::~LineFile() = default;

std::uint64_t LineFile::Size() const {
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void LineFile::Changed() const {
  throw EInOutError("Read error on \"" + shown_ + "\". The file changed while it was read.");
}

bool LineFile::ReadChunk() {
  if (at_end_) return false;
  // A huge file is read for a while: a stop request is seen on the way.
  ThrowIfStopRequested();
  // Whole chunks, so that the first holds the byte-order mark whole.
  const ssize_t got = ReadFull(fd_.Get(), chunk_.get(), kChunk);
  if (got < 0) throw EInOutError("Read error on \"" + shown_ + "\". " + SystemReason(errno));
  if (got == 0) {
    if (expected_ &&
        (expected_->bytes != trace_.bytes || expected_->chunks.size() != trace_.chunks.size()))
      Changed();
    const LinesRead read = splitter_->Finish();
    if (!expected_) result_ = read;
    trace_.utf8 = result_.utf8;
    at_end_ = true;
    return false;
  }
  std::string_view data(chunk_.get(), static_cast<std::size_t>(got));
  const std::uint64_t digest = ChunkDigest(data);
  if (expected_) {
    const std::size_t k = trace_.chunks.size();
    if (k >= expected_->chunks.size() || expected_->chunks[k] != digest) Changed();
  }
  trace_.chunks.push_back(digest);
  trace_.bytes += static_cast<std::uint64_t>(got);
  if (first_ && data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
  first_ = false;
  splitter_->Feed(data);
  return true;
}

LinesRead ReadLines(std::string_view path, std::size_t max_line_length,
                    const std::function<void(std::string_view line)>& add,
                    const ReadProgress& progress) {
  LineFile file(path, max_line_length, add);
  const std::uint64_t size = progress ? file.Size() : 0;
  while (file.ReadChunk())
    if (progress) progress(file.BytesRead(), size);
  return file.Result();
}

}  // namespace qpl
