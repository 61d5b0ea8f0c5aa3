#pragma once
// A text file read as lines, as the listings see it.
//
// - The file is found as ResolveHostPath finds it; messages name it as given.
// - A UTF-8 byte-order mark at the start is no text of the file.
// - A line ends at CR LF, a lone LF or a lone CR; a line end at the very end of
//   the file starts no further line. Line ends are not part of the lines.
// - Of a line, the first max_line_length characters are kept and the rest is read
//   past, so that a huge file costs no more than its lines as they are kept. A
//   character is counted as a UTF-8 character (utf8::CharLengthAt), never cut;
//   in a file that is not UTF-8 the caller cuts the few lines of more than
//   max_line_length bytes again, byte by byte, once the verdict is known.
// - The file is UTF-8 text when all of it (the byte-order mark aside) is
//   well-formed UTF-8 holding at least one byte above 7F.
//
// A file that cannot be opened is an EFOpenError "Cannot open file \"<path>\".
// <reason>", a failed read an EInOutError "Read error on \"<path>\". <reason>".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_io.h"

namespace qpl {

struct LinesRead {
  bool utf8 = false;
};

// How far a read has got: bytes read so far, and the file's size when it was
// opened (a file that grows meanwhile reads past it).
using ReadProgress = std::function<void(std::uint64_t read, std::uint64_t size)>;

// What a read found of the file's bytes: how many, and a digest of each chunk,
// so that a later read of the same file can tell whether it is still the same.
struct FileTrace {
  std::uint64_t bytes = 0;
  bool utf8 = false;  // the verdict of the read, which a later read takes over
  std::vector<std::uint64_t> chunks;
};

// A file read as lines a chunk at a time, as its reader asks (ReadLines reads it
// all at once). The lines go to add, which must outlive it. Given the trace of
// an earlier read, a read finds whether the file has changed since: a chunk that
// differs, or a size that does, is an EInOutError "Read error on \"<path>\".
// The file changed while it was read." where it is found; its verdict is then
// the earlier read's, the text not checked again.
class LineFile {
 public:
  LineFile(std::string_view path, std::size_t max_line_length,
           const std::function<void(std::string_view line)>& add,
           const FileTrace* expected = nullptr);
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Reads the next chunk and gives add the lines it ends (at the end of the
  // file, the last one); false once the file is read to its end.
  bool ReadChunk();
  bool AtEnd() const { return at_end_; }
  // The size of the file when it was opened.
  std::uint64_t Size() const;
  std::uint64_t BytesRead() const { return trace_.bytes; }
  // After the end: the verdict and what was read.
  LinesRead Result() const { return result_; }
  const FileTrace& Trace() const { return trace_; }

 private:
  class Splitter;
  void Changed() const;

  std::string shown_;
  FileDescriptor fd_;
  std::unique_ptr<Splitter> splitter_;
  std::unique_ptr<char[]> chunk_;
  const FileTrace* expected_;
  FileTrace trace_;
  LinesRead result_;
  bool first_ = true;
  bool at_end_ = false;
};

// Calls add for each line of the file at path, in order, and progress, when
// given, after each chunk read.
LinesRead ReadLines(std::string_view path, std::size_t max_line_length,
                    const std::function<void(std::string_view line)>& add,
                    const ReadProgress& progress = {});

}  // namespace qpl
