#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/stop.h"

namespace qpl {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file with no name in the user's temporary folder.
FileDescriptor AnonymousFile() {
  const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
  FileDescriptor fd = OpenFile(folder, O_TMPFILE | O_RDWR, 0600);
  if (fd.Valid()) return fd;
#endif
  std::string pattern = folder + "/qpl-output.XXXXXX";
  FileDescriptor named = CreateUniqueFile(pattern);
  if (named.Valid()) ::unlink(pattern.c_str());
  return named;
}

// The mode a new version of target gets: that of the file it replaces, or that
// of a new file under the umask.
mode_t ModeFor(const struct stat* existing) {
  if (existing) return existing->st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string FollowSymlinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t n = ::readlink(p.c_str(), link.data(), link.size() - 1);
    if (n < 0) return p;
    const std::string to(link.data(), static_cast<std::size_t>(n));
    p = (!to.empty() && to[0] == '/') ? to : FolderOf(p) + "/" + to;
  }
  errno = ELOOP;
  return std::string();
}

std::string FinalName(const std::string& path) {
  std::string end = FollowSymlinks(path);
  if (end.empty()) end = path;  // a loop of symlinks: the name as it stands
  const std::size_t slash = end.rfind('/');
  const std::string base = slash == std::string::npos ? end : end.substr(slash + 1);
  // A name that ends in a folder ("sub/..") is that folder's real path.
  const bool folder_only = base.empty() || base == "." || base == "..";
  const std::string folder = folder_only ? end : FolderOf(end);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), std::free);
  if (!real) {
    // A folder that does not exist: the name without its "." and "..".
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(end, ec);
    return (ec ? std::filesystem::path(end) : absolute).lexically_normal().string();
  }
  const std::string at = real.get();
  if (folder_only) return at;
  return (at == "/" ? "" : at) + "/" + base;
}

OutputFile::OutputFile(std::string name, std::string what)
    : name_(std::move(name)), what_(std::move(what)) {
  if (name_ == "-") {
    kind_ = Kind::StandardOutput;
  } else {
    struct stat st {};
    if (::stat(name_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) Fail("write", EISDIR);
      kind_ = Kind::Direct;
    }
  }
  if (kind_ != Kind::Replace) {
    fd_ = AnonymousFile();
    if (!fd_.Valid()) Fail("buffer", errno);
    return;
  }

  target_ = FollowSymlinks(name_);
  if (target_.empty()) Fail("create", errno);
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  fd_ = CreateUniqueFile(pattern);
  if (!fd_.Valid()) Fail("create", errno);
  temp_ = std::move(pattern);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  // root replacing a user's file keeps it the user's.
  if (exists && ::geteuid() == 0) (void)!::fchown(fd_.Get(), existing.st_uid, existing.st_gid);
  // The cached pages of a long file replaced are let go of while the new one
  // is written: the renaming would free them all otherwise.
  if (exists && S_ISREG(existing.st_mode) && existing.st_size >= kForgetFrom) {
    if (FileDescriptor old = OpenFile(target_, O_RDONLY | O_NOCTTY); old.Valid()) {
      try {
        forget_ = std::thread([old = std::move(old)] {
          (void)::posix_fadvise(old.Get(), 0, 0, POSIX_FADV_DONTNEED);
        });
      } catch (const std::system_error&) {
        // No thread: the renaming frees them.
      }
    }
  }
  // mkostemp makes the file private to its owner.
  if (::fchmod(fd_.Get(), ModeFor(exists ? &existing : nullptr)) != 0) Fail("create", errno);
}

OutputFile::~OutputFile() {
  Discard();
  if (forget_.joinable()) forget_.join();
}

void OutputFile::Fail(const char* verb, int error) {
  // A write cut short by a stop request is the stop, not a failure of the file.
  if (error == EINTR) ThrowIfStopRequested();
  const std::string where =
      kind_ == Kind::StandardOutput ? " to standard output" : " \"" + name_ + "\"";
  throw EInOutError(std::string("Cannot ") + verb + " " + what_ + where + ": " +
                    SystemReason(error));
}

void OutputFile::Write(std::string_view data) {
  if (!fd_.Valid()) Fail("write", EBADF);
  if (const int error = WriteAll(fd_.Get(), data)) Fail("write", error);
  size_ += data.size();
  // A long file that Commit waits for is on its way to the disk as it grows,
  // so that the wait is for its last part only.
  if (kind_ == Kind::Replace && durable_ && size_ - flushing_ >= kFlushEvery) {
    (void)::sync_file_range(fd_.Get(), static_cast<off_t>(flushing_),
                            static_cast<off_t>(size_ - flushing_), SYNC_FILE_RANGE_WRITE);
    flushing_ = size_;
  }
}

void OutputFile::Truncate(std::uint64_t size) {
  if (!fd_.Valid() || size >= size_) return;
  if (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 ||
      ::lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0)
    Fail("write", errno);
  size_ = size;
  if (flushing_ > size) flushing_ = size;
}

void OutputFile::CopyTo(int out_fd) {
  if (::lseek(fd_.Get(), 0, SEEK_SET) < 0) Fail("write", errno);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ReadSome(fd_.Get(), buffer.data(), buffer.size());
    if (n < 0) Fail("write", errno);
    if (n == 0) return;
    if (const int error =
            WriteAll(out_fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      Fail("write", error);
  }
}

void OutputFile::Commit() {
  if (!fd_.Valid()) Fail("write", EBADF);
  switch (kind_) {
    case Kind::StandardOutput:
      std::fflush(stdout);
      CopyTo(STDOUT_FILENO);
      break;
    case Kind::Direct: {
      // /dev/stdout and the like are standard output itself, which may be a
      // socket that cannot be opened again.
      struct stat named {
      }, standard{};
      if (::stat(name_.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 &&
          named.st_dev == standard.st_dev && named.st_ino == standard.st_ino) {
        std::fflush(stdout);
        CopyTo(STDOUT_FILENO);
        break;
      }
      FileDescriptor out = OpenFile(name_, O_WRONLY | O_NOCTTY);
      if (!out.Valid()) Fail("open", errno);
      CopyTo(out.Get());
      if (const int error = out.Close(); error != 0 && error != EINTR) Fail("write", error);
      break;
    }
    case Kind::Replace: {
      if (forget_.joinable()) forget_.join();
      if (durable_ && ::fsync(fd_.Get()) != 0 && errno != EINVAL) {
        const int error = errno;
        Discard();
        Fail("write", error);
      }
      if (const int error = fd_.Close()) {
        Discard();
        Fail("write", error);
      }
      if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        Discard();
        Fail("write", error);
      }
      temp_.clear();
      return;
    }
  }
  fd_.Close();
}

void OutputFile::Discard() {
  fd_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFileBuf::Drain() {
  const auto n = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  if (n == 0 || !error_.empty()) return error_.empty();
  try {
    file_.Write(std::string_view(buffer_, n));
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  return error_.empty();
}

OutputFileBuf::int_type OutputFileBuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int OutputFileBuf::sync() { return Drain() ? 0 : -1; }

}  // namespace qpl
