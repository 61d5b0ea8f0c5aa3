/*
 * Wraps POSIX file calls in owning objects and in loops that finish short transfers. The lower
 * functions hand errno values up, and the path functions turn them into exceptions that name the
 * file. Reads by path go through OpenFile or OpenInputFile, which is where a file is compared with
 * the list of protected outputs, so ProtectOutput has to run before the inputs are opened. Writes
 * go through ReplacementFile, whose temporary file takes the target's name only in Commit.
 */
#include "host/file_io.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/stop.h"

namespace qpl {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-assignment would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { Close(); }

int FileDescriptor::Release() noexcept { return std::exchange(fd_, -1); }

int FileDescriptor::Close() noexcept {
  if (fd_ < 0) return 0;
  // The descriptor is gone after close whatever it reports, EINTR included:
  // closing it again could close a descriptor another thread has just opened.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

FileDescriptor OpenFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR && !StopRequested());
  return FileDescriptor(fd);
}

FileDescriptor CreateUniqueFile(std::string& name_template) {
  // mkostemp writes the chosen name over the X's in the caller's string, which is why the template
  // is passed by a non-const reference.
  return FileDescriptor(::mkostemp(name_template.data(), O_CLOEXEC));
}

ssize_t ReadSome(int fd, void* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, n);
    if (got >= 0 || errno != EINTR || StopRequested()) return got;
  }
}

// Short counts are joined: if 10 bytes are wanted and a pipe gives 4, the next round asks for 6 at
// p + 4. An error after some bytes still returns -1, so the partial count is lost.
ssize_t ReadFull(int fd, void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ReadSome(fd, p + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ssize_t ReadFullAt(int fd, void* buffer, std::size_t n, std::uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// The view serves as the cursor: after a write that takes 4 of 10 bytes it covers the last 6.
// Empty data returns 0 without a system call.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR && !StopRequested()) continue;
    if (n < 0) return errno;
    // Going on after a zero count could loop forever, since data would not get shorter.
    if (n == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ReadSome(from, buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int error = WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n))))
      return error;
  }
}

int ReadAll(int fd, std::string& out, std::size_t max_size) {
  const std::size_t start = out.size();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0) return 0;
    const auto got = static_cast<std::size_t>(n);
    // Bytes that out held on entry do not count. With max_size 100000 and a first read of 65536,
    // room is 34464; a second read of 40000 then appends 34464 bytes and returns EFBIG. A file of
    // exactly max_size bytes passes, as the next read returns 0.
    const std::size_t room = max_size - (out.size() - start);
    if (got > room) {
      out.append(buffer, room);
      return EFBIG;
    }
    out.append(buffer, got);
  }
}

int CheckRegularFile(int fd, std::uint64_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return ENODEV;
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

// In the C locale's words, whatever the user's locale: the program's messages
// are English, and a status line or a test reads the same everywhere.
std::string SystemReason(int error) {
  // Made once and kept for the life of the process, so later calls pay only for the lookup.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::strerror(error);
  return ::strerror_l(error, c_locale);
}

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

namespace {

// Device and inode identify the file itself, so an output is recognised under another path, a hard
// link or a symbolic link. The name is kept only for the message.
struct ProtectedOutput {
  dev_t device;
  ino_t inode;
  std::string name;
};
std::vector<ProtectedOutput>& ProtectedOutputs() {
  static std::vector<ProtectedOutput> outputs;
  return outputs;
}

const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Throws EOutputIsInput when the regular file of st is a protected output.
void CheckNotAnOutput(const struct stat& st, std::string_view shown) {
  // Devices and the like are let through, so a command may read /dev/null while an output also
  // goes there.
  if (!S_ISREG(st.st_mode)) return;
  if (auto output = ProtectedOutputName(st.st_dev, st.st_ino))
    throw EOutputIsInput("\"" + std::string(shown) + "\" is the output file \"" + *output +
                         "\"; the command ends before it is written");
}

}  // namespace

void ProtectOutput(const std::string& name) {
  struct stat st {};
  // An output that does not exist yet has no inode to record and is left out; there is nothing
  // under that name to read at this point.
  if (::stat(name.c_str(), &st) == 0) ProtectedOutputs().push_back({st.st_dev, st.st_ino, name});
}

void ClearProtectedOutputs() { ProtectedOutputs().clear(); }

std::optional<std::string> ProtectedOutputName(dev_t device, ino_t inode) {
  for (const ProtectedOutput& p : ProtectedOutputs())
    if (p.device == device && p.inode == inode) return p.name;
  return std::nullopt;
}

// The checks use fstat on the open descriptor, not stat on the path, so they hold for the very
// file that will be read even if the name is given to another file meanwhile.
FileDescriptor OpenInputFile(const std::string& path, std::string_view shown) {
  auto failure = [&](const std::string& why) {
    return EFOpenError("Cannot open file \"" + std::string(shown) + "\". " + why);
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
  FileDescriptor fd = OpenFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd.Valid()) throw failure(SystemReason(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw failure(SystemReason(errno));
  if (!S_ISREG(st.st_mode))
    throw failure(std::string("It is ") + KindOfFile(st.st_mode) + ", not a regular file");
  CheckNotAnOutput(st, shown);
  // Reads of a regular file never wait; the flag only kept open from waiting.
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string ReadFile(const std::string& path, const ReadLimits& limits, std::string_view shown) {
  const std::string name(shown.empty() ? std::string_view(path) : shown);
  auto open_failure = [&](int error) {
    return EFOpenError("Cannot open file \"" + name + "\". " + SystemReason(error));
  };
  FileDescriptor fd;
  std::uint64_t size = 0;
  if (limits.regular_only) {
    fd = OpenInputFile(path, name);
    CheckRegularFile(fd.Get(), &size);
  } else {
    // Without regular_only this open may wait, for example on a FIFO with no writer. The size
    // stays 0 on this branch, which leaves the limit to ReadAll.
    fd = OpenFile(path, O_RDONLY);
    if (!fd.Valid()) throw open_failure(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0) CheckNotAnOutput(st, name);
  }
  if (size > limits.max_size)
    throw EInOutError("Read error on \"" + name + "\". " + SystemReason(EFBIG));
  std::string data;
  // The size is only a hint for the allocation. The file may grow after it was taken, so ReadAll
  // applies the limit again to the bytes that arrive.
  if (size > 0 && size <= limits.max_size) data.reserve(static_cast<std::size_t>(size));
  if (const int error = ReadAll(fd.Get(), data, limits.max_size))
    throw EInOutError("Read error on \"" + name + "\". " + SystemReason(error));
  return data;
}

MappedFile::MappedFile(const std::string& path, std::size_t max_size) {
  FileDescriptor fd = OpenInputFile(path, path);
  std::uint64_t size = 0;
  CheckRegularFile(fd.Get(), &size);
  if (size > max_size) throw EInOutError("Read error on \"" + path + "\". " + SystemReason(EFBIG));
  // mmap refuses a length of 0, so an empty file keeps the null pointer and the size 0 of the
  // defaults.
  if (size == 0) return;
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.Get(), 0);
  if (data == MAP_FAILED)
    throw EInOutError("Read error on \"" + path + "\". " + SystemReason(errno));
  // The mapping stays valid after fd closes at the end of the constructor; only munmap ends it.
  data_ = data;
  size_ = static_cast<std::size_t>(size);
}

// The source is left with a null pointer, so its destructor does not unmap the pages that now
// belong here.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

std::string_view SharedMappedFile(const std::string& path, std::size_t max_size) {
  // Files beyond this are never mapped; the callers' limits are smaller.
  constexpr std::size_t kLargestShared = std::size_t{256} << 20;
  static std::mutex mutex;
  // Never destroyed: the process's end unmaps the files at no cost, where
  // unmapping each at exit would be a call and a flush of the mapped pages.
  static auto& files = *new std::map<std::string, std::optional<MappedFile>, std::less<>>;
  // The lock is held while the file is opened and mapped, so two threads asking for the same path
  // cannot map it twice.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = files.find(path);
  if (it == files.end()) {
    std::optional<MappedFile> file;
    try {
      file.emplace(path, kLargestShared);
    } catch (const PlatformError&) {
    }
    // A failure is stored as an empty optional, so that path is not tried again in this process,
    // even if the file appears later.
    it = files.emplace(path, std::move(file)).first;
  }
  // The caller's limit is applied to the view, not to the stored mapping: a file of 3 MB gives
  // nothing to a caller with a limit of 2 MB, yet its bytes to a later one that allows 4 MB.
  if (!it->second || it->second->View().size() > max_size) return {};
  return it->second->View();
}

namespace {

// The permission bits the new version of target gets: those of the file it
// replaces, else those of a newly created file.
mode_t ModeFor(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0666 &
  // ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// "/x/a" gives "/x", "/a" gives "/" and "a" gives ".", so the result can be opened as a folder in
// each case.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
  const std::size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // For "/home/u/out.pdf" this is "/home/u/.out.pdf.XXXXXX". The same folder is needed because
  // rename does not work across file systems.
  std::string pattern = folder + "." + name + ".XXXXXX";
  fd_ = CreateUniqueFile(pattern);
  if (!fd_.Valid())
    throw EInOutError("Cannot create file \"" + target_ + "\". " + SystemReason(errno));
  // temp_ is set only once the file exists, so Abandon never unlinks a bare pattern. From here on
  // a failure in the constructor must go through Fail, because the destructor does not run for an
  // object whose constructor throws.
  temp_ = std::move(pattern);
  // mkostemp makes the file private to its owner.
  if (::fchmod(fd_.Get(), ModeFor(target_)) != 0) Fail(errno);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    // The file this object was still writing is given up, and its own target stays as it was.
    Abandon();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::move(other.fd_);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { Abandon(); }

// Clearing temp_ makes a repeated call harmless: the destructor calls this again after Fail or
// Commit and finds nothing to remove.
void ReplacementFile::Abandon() noexcept {
  fd_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

// The error comes in by value, taken before the close and unlink in Abandon can change errno.
void ReplacementFile::Fail(int error) {
  Abandon();
  throw EInOutError("Cannot write file \"" + target_ + "\". " + SystemReason(error));
}

void ReplacementFile::Write(std::string_view data) {
  // The descriptor is empty after a Commit, a failure, an Abandon or a move, so a late Write
  // throws instead of losing data silently.
  if (!fd_.Valid()) Fail(EBADF);
  if (const int error = WriteAll(fd_.Get(), data)) Fail(error);
}

void ReplacementFile::Commit() {
  if (!fd_.Valid()) Fail(EBADF);
  // The data is flushed before the rename; the other way round, a crash could leave target naming
  // a file whose contents never reached the disk. Close comes before the rename too, since it may
  // be the first to report a failed write, and the old file is then still in place.
  if (::fsync(fd_.Get()) != 0) Fail(errno);
  if (const int error = fd_.Close()) Fail(error);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  // The temporary name no longer exists, so the destructor must not try to unlink it.
  temp_.clear();
  // The rename is durable once the folder is flushed too. The new file is in
  // place by now either way, so a folder that cannot be flushed is no failure.
  FileDescriptor folder = OpenFile(FolderOf(target_), O_RDONLY | O_DIRECTORY);
  if (folder.Valid()) ::fsync(folder.Get());
}

// If Write or Commit throws, the old file is kept and the temporary one is already gone.
void ReplaceFile(const std::string& path, std::string_view data) {
  ReplacementFile file(path);
  file.Write(data);
  file.Commit();
}

}  // namespace qpl
