/*
 * Finds files by names that may carry backslashes or another letter case, and holds small helpers
 * for files, folders, dates, text and thread counts. FileExists, FileAge, Erase and ReadWholeFile
 * send their path through ResolveHostPath, which tries it whole and otherwise walks it by
 * component, asking FindInFolder for the real spelling of the names. That lookup reads folder
 * listings, shared between threads under one mutex and kept while at least one FolderListingCache
 * lives.
 */
#include "host/runtime.h"

#include <dirent.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/errors.h"
#include "host/file_io.h"

namespace qpl {
namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder's entries by their upper-case names; of the entries that differ only
// in case, the first by name order, so that the result does not depend on the
// order the folder lists them.
using FolderListing = std::unordered_map<std::string, std::string>;

std::optional<FolderListing> ListFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  FolderListing listing;
  while (dirent* e = ::readdir(dir)) {
    auto [it, added] = listing.try_emplace(UpperCase(e->d_name), e->d_name);
    // With "Unit.pas" and "unit.pas" in one folder, both have the key "UNIT.PAS" and "Unit.pas" is
    // kept, since capitals sort before small letters.
    if (!added && it->second > e->d_name) it->second = e->d_name;
  }
  ::closedir(dir);
  return listing;
}

// The listings kept while a FolderListingCache exists; nullptr otherwise.
std::map<std::string, std::optional<FolderListing>>* g_listings = nullptr;
int g_listing_users = 0;
std::mutex g_listings_mutex;

// The path of the entry name of folder ("" is the working folder).
std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
}

std::optional<std::string> FindInFolder(const std::string& folder, const std::string& name) {
  std::string candidate = InFolder(folder, name);
  if (Exists(candidate)) return candidate;
  auto find = [&](const std::optional<FolderListing>& listing) -> std::optional<std::string> {
    if (!listing) return std::nullopt;
    auto it = listing->find(UpperCase(name));
    if (it == listing->end()) return std::nullopt;
    return InFolder(folder, it->second);
  };
  // Listings laid out ahead look names up from their own threads.
  std::lock_guard<std::mutex> lock(g_listings_mutex);
  if (!g_listings) return find(ListFolder(folder));
  auto it = g_listings->find(folder);
  // A folder that cannot be opened is kept too, as nullopt, and not tried again while the cache
  // lives. Keys are folder paths as walked, "" and relative ones included, so kept listings hold
  // as long as the working folder stays the same.
  if (it == g_listings->end()) it = g_listings->emplace(folder, ListFolder(folder)).first;
  return find(it->second);
}

}  // namespace

FolderListingCache::FolderListingCache() {
  std::lock_guard<std::mutex> lock(g_listings_mutex);
  // Caches may overlap: the first makes the map and the last to go deletes it, both under the
  // mutex that lookups take.
  if (g_listing_users++ == 0) g_listings = new std::map<std::string, std::optional<FolderListing>>;
}

FolderListingCache::~FolderListingCache() {
  std::lock_guard<std::mutex> lock(g_listings_mutex);
  if (--g_listing_users == 0) {
    delete g_listings;
    g_listings = nullptr;
  }
}

std::optional<std::string> ResolveHostPath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  // The host's calls stop at a NUL: "a.pas\0x" would find a.pas, a file the name
  // does not name.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (Exists(p)) return p;
  // A drive letter names nothing on this host.
  if (p.size() >= 2 && p[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  std::string folder;
  std::size_t i = 0;
  if (p[0] == '/') {
    folder = "/";
    i = 1;
  }
  // "Src/UNIT.pas" gives the parts "Src" and "UNIT.pas", and folder grows from "" to "src" to
  // "src/Unit.pas" when those are the entries on disk. A trailing slash gives an empty last part,
  // which is skipped.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." is appended, not resolved by cutting the last name, so that the host follows symlinks
      // as it would in the path itself; above the root stays the root.
      folder = folder.empty() ? ".." : (folder == "/" ? "/" : folder + "/..");
      continue;
    }
    auto next = FindInFolder(folder, part);
    if (!next) return std::nullopt;
    folder = *next;
  }
  // A ".." was appended without a check, and a listed entry may be a dangling symlink, so the end
  // result is tested once more.
  if (folder.empty() || !Exists(folder)) return std::nullopt;
  return folder;
}

bool FileExists(std::string_view path) {
  auto p = ResolveHostPath(path);
  return p && IsRegularFile(*p);
}

std::optional<std::time_t> FileAge(std::string_view path) {
  auto p = ResolveHostPath(path);
  if (!p) return std::nullopt;
  struct stat st;
  if (::stat(p->c_str(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

// A dot counts when it stands after the last separator: with ".lst", "v1.2/unit" becomes
// "v1.2/unit.lst" and "unit.pas" becomes "unit.lst". ext brings its own dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::size_t dot = path.find_last_of('.');
  std::size_t sep = path.find_last_of("\\/:");
  std::string out;
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep))
    out.assign(path.substr(0, dot));
  else
    out.assign(path);
  out += ext;
  return out;
}

void Erase(std::string_view path) {
  auto p = ResolveHostPath(path);
  std::string name = p ? *p : std::string(path);
  if (::unlink(name.c_str()) != 0)
    throw EInOutError("Cannot delete " + std::string(path) + ": " + SystemReason(errno));
}

std::string GetDir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) throw EInOutError(std::string("getcwd: ") + SystemReason(errno));
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

void ChangeToFolderOf(std::string_view path) {
  std::string p(path);
  std::size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return;
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  if (::chdir(folder.c_str()) != 0)
    throw EInOutError("Cannot change to " + folder + ": " + SystemReason(errno));
}

std::string ReadWholeFile(std::string_view path) {
  auto resolved = ResolveHostPath(path);
  return ReadFile(resolved ? *resolved : std::string(path), {.regular_only = true}, path);
}

std::string DateTimeToStr(std::time_t t, bool utc) {
  std::tm tm{};
  if (utc)
    ::gmtime_r(&t, &tm);
  else
    ::localtime_r(&t, &tm);
  char buf[128];
  // The C locale's patterns: a page reads the same whatever the user's locale
  // (and its centred header keeps its place).
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // If the C locale cannot be made, the patterns are spelled out: they are what %x and %X stand
  // for there.
  std::size_t n = c_locale != static_cast<locale_t>(nullptr)
                      ? ::strftime_l(buf, sizeof buf, "%x %X", &tm, c_locale)
                      : std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::optional<std::time_t> SourceDateEpoch(const char* value) {
  if (!value || !*value) return std::nullopt;
  const std::string_view text(value);
  // 9999-12-31 23:59:59 UTC: a PDF date has four digits for the year.
  constexpr std::time_t kLast = 253402300799;
  std::time_t t = 0;
  // from_chars takes no leading space or "+" and reports overflow in ec; an end short of the text
  // means trailing characters, as in "12x". It does accept "-", so the test below looks for the
  // sign itself and turns away "-0" too.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t);
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' || t > kLast)
    throw EInOutError("SOURCE_DATE_EPOCH is not a number of seconds since 1970: \"" +
                      std::string(text) + "\"");
  return t;
}

// Bytes outside a to z stay as they are, so in folder lookups "é" and "É" remain different.
std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

int UsableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // A failure counts as one core, which makes LayoutWorkers answer 0 unless QPL_WORKERS says
  // otherwise.
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max(CPU_COUNT(&cpus), 1);
}

int LayoutWorkers() {
  if (const char* forced = std::getenv("QPL_WORKERS"); forced && *forced) {
    int n = 0;
    const char* end = forced + std::strlen(forced);
    // The whole value must be a number of 0 or more: "4x" and "-1" are ignored and the cores
    // decide, while "40" is cut to 15.
    if (auto [at, ec] = std::from_chars(forced, end, n); ec == std::errc() && at == end && n >= 0)
      return std::min(n, kMaxLayoutWorkers);
  }
  // 8 cores give 7 workers, 1 core gives 0, 32 cores give 15.
  return std::min(UsableCores() - 1, kMaxLayoutWorkers);
}

}  // namespace qpl
