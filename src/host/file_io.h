#pragma once
// Files as the host sees them, in the few shapes this program uses: an owning
// descriptor, transfers that go on after EINTR and short counts, a whole-file
// read, and the replacement of a file through a temporary one beside it.
//
// Two layers. The descriptor calls (ReadSome, WriteAll, ...) return 0 or the
// errno of the failure and never throw, for callers that decide themselves what a
// failure means. The path calls (ReadFile, ReplacementFile, ReplaceFile) throw a
// PlatformError of errors.h whose message names the path and the system's reason.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qpl {

// A file descriptor that this object owns: closed when it goes, unless released.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Gives up ownership; the object is then empty.
  int Release() noexcept;
  // Closes now. Returns 0 or the errno of close, which for a written file may be
  // the first report of a failed write (NFS, a full disk). Empty afterwards.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

// Opens path with flags (O_CLOEXEC is always added) and mode for O_CREAT. An
// empty descriptor, errno set, when it cannot.
//
// Here and in the transfers below EINTR is retried, except when a stop has been
// requested (stop.h): the call then fails with EINTR, so that a wait on a FIFO
// or a device ends with the request.
FileDescriptor OpenFile(const std::string& path, int flags, mode_t mode = 0);

// Reads up to n bytes at the file position. Returns the count (0 at the end of
// the file), or -1 with errno set. EINTR is retried.
ssize_t ReadSome(int fd, void* buffer, std::size_t n);

// Reads until n bytes are in buffer or the file ends, as fread does. Returns the
// count (less than n only at the end of the file), or -1 with errno set.
ssize_t ReadFull(int fd, void* buffer, std::size_t n);

// ReadFull at a file offset, leaving the file position alone (pread).
ssize_t ReadFullAt(int fd, void* buffer, std::size_t n, std::uint64_t offset);

// Writes all of data. Returns 0 or the errno of the failure (ENOSPC when the
// system accepts nothing without saying why). EINTR and short writes go on.
int WriteAll(int fd, std::string_view data);

// Copies everything from the file position of from to its end into to. Returns
// 0 or the errno of the failed read or write.
int CopyAll(int from, int to);

// Appends everything from the file position to the end to out. Returns 0 or the
// errno of the failure; EFBIG when the file holds more than max_size bytes (out
// then holds no more than max_size of them).
int ReadAll(int fd, std::string& out,
            std::size_t max_size = std::numeric_limits<std::size_t>::max());

// Creates a new file, readable and writable by its owner only, under a name made
// from name_template by replacing its last six characters, which must be
// "XXXXXX"; name_template then holds the name. An empty descriptor, errno set,
// when it cannot.
FileDescriptor CreateUniqueFile(std::string& name_template);

// 0 when fd is a regular file (its size in *size), else ENODEV for a FIFO, a
// device or a folder, or the errno of fstat.
int CheckRegularFile(int fd, std::uint64_t* size = nullptr);

// The outputs of the running command (the PDF, the trace), by the files their
// names reach when the command starts. A file that the command reads and that
// is one of them ends the command (EOutputIsInput) before the output is touched.
void ProtectOutput(const std::string& name);
void ClearProtectedOutputs();
// The name of the protected output that is the file of st, if any.
std::optional<std::string> ProtectedOutputName(dev_t device, ino_t inode);

// Opens a file that the command reads, read only. It must be a regular file: a
// FIFO, a device or a folder is refused at once, never waited on ("Cannot open
// file \"<shown>\". It is a FIFO, not a regular file"), and it must not be a
// protected output (EOutputIsInput). Other failures are EFOpenError "Cannot
// open file \"<shown>\". <reason>".
FileDescriptor OpenInputFile(const std::string& path, std::string_view shown);

// How ReadFile treats the file it opens.
struct ReadLimits {
  // A file of more bytes is refused.
  std::size_t max_size = std::numeric_limits<std::size_t>::max();
  // Refuses FIFOs, devices and folders. Such a file is opened without waiting
  // for a writer, so that a FIFO cannot stall the reader.
  bool regular_only = false;
};

// The whole file at path. A file that cannot be opened, or is not regular when
// the limits ask for one, is an EFOpenError "Cannot open file \"<shown>\".
// <reason>"; a failed or too long read an EInOutError "Read error on
// \"<shown>\". <reason>". shown names the file in messages (default: path).
// A file that is a protected output is an EOutputIsInput.
std::string ReadFile(const std::string& path, const ReadLimits& limits = {},
                     std::string_view shown = {});

// A regular file mapped read only, for files that are read in parts and kept
// (font files): only the pages read are ever loaded, and they stay the page
// cache's. Failures are those of ReadFile with regular_only; an empty file maps
// to an empty view. The file must not be cut short while it is mapped, as
// installed files are not (a package replaces them by renaming).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path,
                      std::size_t max_size = std::numeric_limits<std::size_t>::max());
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();
  std::string_view View() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The bytes of a regular file mapped once for the process and kept until it
// ends, for files that several parts of the program read (font files): they all
// read the same pages, and the file is opened once. Empty when the file cannot
// be mapped, is empty or holds more than max_size bytes. Safe to call from any
// thread.
std::string_view SharedMappedFile(const std::string& path, std::size_t max_size);

// A new version of the file at target, written into a temporary file in the
// same folder (".<name>.XXXXXX") and put in target's place by Commit, so that
// target is either the old file or the whole new one, never a part. Until
// Commit the target is untouched; the temporary is removed when the object goes
// without a Commit, on every failure path too.
//
// The new file gets the permission bits of the file it replaces, or those of a
// newly created file (0666 less the umask) when there is none. target is the file
// itself: a symbolic link at target is replaced, not followed.
//
// Failures are EInOutError: "Cannot create file \"<target>\". <reason>" when no
// temporary file can be made, "Cannot write file \"<target>\". <reason>" after.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string target);
  ReplacementFile(ReplacementFile&&) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) noexcept;
  ~ReplacementFile();

  void Write(std::string_view data);
  // Flushes the data to the disk, closes the file and renames it over target.
  // Once Commit returns (or throws) the object holds no file.
  void Commit();
  // Removes the temporary file now. Nothing happens when there is none.
  void Abandon() noexcept;

  const std::string& Target() const { return target_; }
  // The temporary file's name while there is one, else "".
  const std::string& TemporaryPath() const { return temp_; }

 private:
  [[noreturn]] void Fail(int error);

  std::string target_;
  std::string temp_;
  FileDescriptor fd_;
};

// Replaces the file at path by data as a ReplacementFile does, in one call.
void ReplaceFile(const std::string& path, std::string_view data);

// The text of an errno value, as messages show it.
std::string SystemReason(int error);

// The user's folder for temporary files: TMPDIR, or /tmp when it is unset or empty.
std::string TemporaryFolder();

}  // namespace qpl
