#pragma once
// Small run-time routines: files, names, dates.
//
// Paths may come from Windows projects and forms: in ResolveHostPath a backslash
// is a folder separator, and a name that does not exist as written is matched
// case-insensitively, one component at a time.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qpl {

// The path as the host finds it: backslashes become slashes; when the file does
// not exist as written, each component is matched without regard to case. A drive
// letter path ("C:\...") that does not exist is not found. Returns nullopt when
// nothing matches.
std::optional<std::string> ResolveHostPath(std::string_view path);

// While one exists, the folder listings that the case-insensitive matching of
// ResolveHostPath reads are kept, so that a folder is listed once however many
// names are looked up in it. A Print command holds one for its length; a file
// made meanwhile under a name of another letter case may be missed.
class FolderListingCache {
 public:
  FolderListingCache();
  ~FolderListingCache();
  FolderListingCache(const FolderListingCache&) = delete;
  FolderListingCache& operator=(const FolderListingCache&) = delete;
};

// The cores this process may run on (its affinity mask, as taskset sets it); at
// least 1.
int UsableCores();
// How many threads lay listings out ahead of the one that prints them: one per
// core beside the printing one, none on one core; QPL_WORKERS, when set to a
// number, says how many instead (tests compare outputs made with several).
inline constexpr int kMaxLayoutWorkers = 15;
int LayoutWorkers();

// True when a regular file of that name exists (resolved as above).
bool FileExists(std::string_view path);

// Last-write time of the file, resolved as above; nullopt when it does not exist.
std::optional<std::time_t> FileAge(std::string_view path);

// Replaces the extension (from the last "." after the last "\", "/" and ":") by
// ext, or appends ext when there is none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// Deletes the file; a failure is an EInOutError.
void Erase(std::string_view path);

// The current working folder, without a trailing "/" except for the root.
std::string GetDir();

// Makes the folder of path the current folder of the process (what the file
// chooser does once a file is chosen).
void ChangeToFolderOf(std::string_view path);

// The whole file, which must be a regular file (a FIFO, a device or a folder is
// refused at once) and no output of the command (file_io.h); a file that cannot
// be opened is an EFOpenError with the platform's message, a read failure an
// EInOutError.
std::string ReadWholeFile(std::string_view path);

// Date and time as text: the short date, then the long time, in the C locale's
// patterns ("12/22/26 09:37:26") whatever the user's locale; in the local time
// zone, or in UTC.
std::string DateTimeToStr(std::time_t t, bool utc = false);

// Upper-cases the letters a to z only.
std::string UpperCase(std::string_view s);

// Whether a and b are the same text but for the case of the letters a to z.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The clock of the page footers, the file dates of the page headers and the
// dates of an output file; tests replace it so that traces are repeatable.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() = 0;
  // The moment shown for a file last written at written.
  virtual std::time_t FileDate(std::time_t written) { return written; }
  // Whether dates are shown in UTC rather than in the local time zone.
  virtual bool Utc() const { return false; }
  // Date and time as text, in the clock's zone.
  std::string Text(std::time_t t) const { return DateTimeToStr(t, Utc()); }
};

class SystemClock : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
};

// A clock stopped at one moment that every date shows, files' dates too, in
// UTC: an output made from the same files is the same, wherever and whenever it
// is made (SOURCE_DATE_EPOCH).
class FixedDateClock : public Clock {
 public:
  explicit FixedDateClock(std::time_t t) : t_(t) {}
  std::time_t Now() override { return t_; }
  std::time_t FileDate(std::time_t) override { return t_; }
  bool Utc() const override { return true; }

 private:
  std::time_t t_;
};

// The moment SOURCE_DATE_EPOCH names: seconds since 1970-01-01 UTC, decimal
// digits only. nullopt when value is null or empty; a value that is no such
// number (or beyond the year 9999) is an EInOutError naming it.
std::optional<std::time_t> SourceDateEpoch(const char* value);

}  // namespace qpl
