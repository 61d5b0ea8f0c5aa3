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
// patterns ("12/22/26 09:37:26") whatever the user's locale.
std::string DateTimeToStr(std::time_t t);

// Upper-cases the letters a to z only.
std::string UpperCase(std::string_view s);

// Whether a and b are the same text but for the case of the letters a to z.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The clock of the page footers; tests replace it so that traces are repeatable.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() = 0;
};

class SystemClock : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
};

}  // namespace qpl
