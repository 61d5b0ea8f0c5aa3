#pragma once
// The files a command writes (the PDF, the trace), as the user named them.
//
// An OutputFile is written under a temporary name and put in place by Commit;
// until then, and whenever the command fails or stops, the file of that name is
// left exactly as it was. What the name is decides how it is put in place:
// - "-": standard output; the content is copied there on Commit.
// - an existing file that is not a regular file (a device, a FIFO, a terminal,
//   /proc/self/fd/1): written directly, as the user named it, on Commit, and
//   never replaced.
// - a regular file, a new name, or a symlink to either: the temporary file is
//   made in the folder of the file that the name finally points to (a symlink is
//   written through, never replaced) and renamed over it, atomically; it takes
//   the mode of the file it replaces, or that of a new file under the umask.
// The content of the first two kinds waits in an anonymous file in the
// temporary folder, so nothing is left behind whatever ends the process.
//
// Failures are EInOutError "Cannot <do> <what> \"<name>\": <reason>" ("... <what>
// to standard output: <reason>" for "-"); a write
// interrupted by a stop request ends with EStopped (stop.h).

#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "host/file_io.h"

namespace qpl {

// The file that a chain of symlinks starting at path ends in, which need not
// exist; path itself when it is no symlink.
std::string FollowSymlinks(const std::string& path);

// The file that path will be once written, for comparing two names: the end of
// its symlinks (a dangling one included), in the real path of its folder. Two
// spellings of one file, existing or new ("x.pdf", "./x.pdf", "sub/../x.pdf", a
// symlink to it), give the same name.
std::string FinalName(const std::string& path);

class OutputFile {
 public:
  enum class Kind { Replace, Direct, StandardOutput };

  // Creates the temporary file for the output name (see above). what names the
  // kind of file in messages: "Cannot write the PDF file "out.pdf": No space left
  // on device".
  OutputFile(std::string name, std::string what);
  ~OutputFile();  // discards what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Name() const { return name_; }
  Kind kind() const { return kind_; }
  // The file that a Replace output renames over (the end of its symlinks).
  const std::string& Target() const { return target_; }

  // Appends data, whole.
  void Write(std::string_view data);
  // Bytes written so far.
  std::uint64_t Size() const { return size_; }
  // Drops everything after the first size bytes.
  void Truncate(std::uint64_t size);
  // Whether Commit waits until the disk holds the content before a Replace
  // output takes its name (on at first): a file read once and removed, as a
  // print job's spool file, needs not.
  void SetDurable(bool durable) { durable_ = durable; }
  // Puts the content in place under the output's name.
  void Commit();
  // Drops the content; the output stays as it was.
  void Discard();

 private:
  [[noreturn]] void Fail(const char* verb, int error);
  void CopyTo(int out_fd);

  std::string name_;
  std::string what_;
  Kind kind_ = Kind::Replace;
  std::string target_;
  std::string temp_;  // the named temporary of a Replace output
  FileDescriptor fd_;
  std::uint64_t size_ = 0;
  bool durable_ = true;
  // The bytes given to the disk's write-back so far.
  static constexpr std::uint64_t kFlushEvery = std::uint64_t{1} << 20;
  std::uint64_t flushing_ = 0;
  // Lets go of the cached pages of the file replaced, from this size on.
  static constexpr long long kForgetFrom = 1LL << 20;
  std::thread forget_;
};

// A stream buffer over an OutputFile, for the trace. A failed write is kept in
// Error() (the stream's badbit is set) instead of being thrown through the
// stream.
class OutputFileBuf : public std::streambuf {
 public:
  explicit OutputFileBuf(OutputFile& file) : file_(file) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  const std::string& Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();
  OutputFile& file_;
  std::string error_;
  char buffer_[1 << 16];
};

}  // namespace qpl
