#include "host/source_changes.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "host/errors.h"
#include "host/file_io.h"
#include "host/runtime.h"

namespace qpl {

namespace fs = std::filesystem;

bool LineChanges::Unchanged() const {
  if (new_file || !removed.empty()) return false;
  for (bool c : changed)
    if (c) return false;
  return true;
}

const LineChanges::Removed* LineChanges::RemovedBefore(int index) const {
  if (index < 0) return nullptr;
  if (!removed_at_.empty()) {
    const auto at = static_cast<std::size_t>(index);
    return at < removed_at_.size() && removed_at_[at] != 0 ? &removed[removed_at_[at] - 1]
                                                           : nullptr;
  }
  const auto at = std::lower_bound(removed.begin(), removed.end(), index,
                                   [](const Removed& r, int i) { return r.before < i; });
  return at != removed.end() && at->before == index ? &*at : nullptr;
}

int LineChanges::RemovedCount() const {
  int n = 0;
  for (const Removed& r : removed) n += static_cast<int>(r.lines.size());
  return n;
}

void LineChanges::IndexRemoved() {
  removed_at_.clear();
  if (removed.empty()) return;
  std::size_t size = changed.size() + 1;
  for (const Removed& r : removed)
    if (r.before < 0)
      return;
    else
      size = std::max(size, static_cast<std::size_t>(r.before) + 1);
  removed_at_.assign(size, 0);
  for (std::size_t i = 0; i < removed.size(); ++i)
    removed_at_[static_cast<std::size_t>(removed[i].before)] = static_cast<std::uint32_t>(i + 1);
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls line for each line of text as SplitLines cuts it. The next line end of
// each kind is looked for once, with memchr, and again only once passed: a
// file of CR LF or of lone CRs is read through once for each kind.
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const char* at = text.data();
  const char* const end = at + text.size();
  auto next = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
  };
  const char* lf = next(at, '\n');
  const char* cr = next(at, '\r');
  while (at < end) {
    const char* stop = std::min(lf, cr);
    line(std::string_view(at, static_cast<std::size_t>(stop - at)));
    if (stop == end) break;
    at = stop + 1;
    if (stop == cr && at < end && *at == '\n') ++at;
    if (lf < at) lf = next(at, '\n');
    if (cr < at) cr = next(at, '\r');
  }
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.push_back(line); });
  return lines;
}

namespace {

void EnsureLibgit2() {
  static const int initialised = git_libgit2_init();
  (void)initialised;
}

std::string GitMessage() {
  const git_error* e = git_error_last();
  return e && e->message ? e->message : "unknown error";
}

// A hash of a line, eight bytes at a time: the table below tells lines apart
// by it before it compares their bytes.
std::uint64_t LineHash(std::string_view line) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15U;
  std::uint64_t h = line.size() * kOdd;
  const char* p = line.data();
  std::size_t n = line.size();
  auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * kOdd;
    h ^= h >> 32;
  };
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (n > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    mix(word);
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9U;
  return h ^ (h >> 32);
}

// Each distinct line of the two texts as a short token of its own, the tokens
// of a text joined by LF, each ended by one: what the comparison reads. Equal
// lines have equal tokens and different lines different ones, so the lines
// compare as they would whole, in far fewer bytes. A line's number is the
// order in which it first came, the old text's lines first.
class LineTokens {
 public:
  // The tokens of the old text's lines, which go to lines, cut as SplitLines
  // cuts them. First, and once.
  std::string JoinedOld(std::string_view text, std::vector<std::string_view>& lines) {
    // Room for all at once, as near as the LFs tell: what grows is copied, and
    // each page it takes is one more fault.
    std::size_t expected = 1;
    for (const char* at = text.data();
         const void* lf =
             std::memchr(at, '\n', static_cast<std::size_t>(text.data() + text.size() - at));
         at = static_cast<const char*>(lf) + 1)
      ++expected;
    lines.reserve(expected);
    old_numbers_.reserve(expected);
    only_at_.reserve(expected);
    distinct_.reserve(expected);
    std::size_t slots = slots_.size();
    while (slots < expected) slots *= 2;
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    std::string out;
    out.reserve(expected * 4);
    ForEachLine(text, [&](std::string_view line) {
      const auto [number, first] = Number(line);
      if (first)
        only_at_.push_back(static_cast<std::uint32_t>(lines.size()));
      else
        only_at_[number] = kSeveral;
      old_numbers_.push_back(number);
      lines.push_back(line);
      Append(out, number);
    });
    return out;
  }

  // The tokens of the new lines, old_lines those JoinedOld cut.
  std::string JoinedNew(const std::vector<std::string_view>& lines,
                        const std::vector<std::string_view>& old_lines) {
    std::string out;
    out.reserve(lines.size() * 4);
    // Most lines are those of the old text in the same order: each is first
    // compared with the old line after the last one found, whose number is
    // known, and only looked up when it is another.
    std::size_t next_old = 0;
    for (std::string_view line : lines) {
      if (next_old < old_lines.size() && old_lines[next_old] == line) {
        Append(out, old_numbers_[next_old++]);
        continue;
      }
      const std::uint32_t number = Number(line).first;
      // A line found once in the old text tells where it goes on; any other is
      // taken for a line that took the next one's place.
      const std::uint32_t at = number < only_at_.size() ? only_at_[number] : kSeveral;
      next_old = at != kSeveral ? at + 1 : next_old + 1;
      Append(out, number);
    }
    return out;
  }

 private:
  static constexpr std::uint32_t kSeveral = 0xFFFFFFFF;

  struct Distinct {
    std::string_view line;
    std::uint64_t hash;
  };

  static void Append(std::string& out, std::uint32_t number) {
    // The number in digits of 64 from '!' on, lowest first: never a line end,
    // and one spelling for each number.
    char digits[8];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('!' + number % 64);
      number /= 64;
    } while (number != 0);
    digits[n++] = '\n';
    out.append(digits, n);
  }

  // The line's number, and whether it came first now.
  std::pair<std::uint32_t, bool> Number(std::string_view line) {
    const std::uint64_t hash = LineHash(line);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) {
        const auto number = static_cast<std::uint32_t>(distinct_.size());
        distinct_.push_back({line, hash});
        slots_[at] = number + 1;
        if (distinct_.size() * 2 > slots_.size()) Grow();
        return {number, true};
      }
      const Distinct& d = distinct_[slot - 1];
      if (d.hash == hash && d.line == line) return {slot - 1, false};
    }
  }

  // Twice the room: a free slot is never far. The table is kept as small as
  // the distinct lines allow, for the caches' sake.
  void Grow() {
    slots_.assign(slots_.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (std::size_t number = 0; number < distinct_.size(); ++number) {
      std::size_t at = distinct_[number].hash & mask_;
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = static_cast<std::uint32_t>(number + 1);
    }
  }

  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(16, 0);  // number + 1; 0: free
  std::size_t mask_ = 15;
  std::vector<Distinct> distinct_;          // by number
  std::vector<std::uint32_t> old_numbers_;  // by old line
  std::vector<std::uint32_t> only_at_;      // by number: its one old line, or kSeveral
};

struct Patch {
  git_patch* p = nullptr;
  ~Patch() { git_patch_free(p); }
};

// The old version's part of a comparison, which does not wait for the new
// lines: its lines and their tokens. The text it is made of must outlive it.
class OldSide {
 public:
  explicit OldSide(std::string_view text) { joined_ = tokens_.JoinedOld(text, lines_); }

  // How lines differ from the old ones; once.
  LineChanges Compare(const std::vector<std::string_view>& lines) {
    EnsureLibgit2();
    const std::string after = tokens_.JoinedNew(lines, lines_);
    // The table is done with: its memory, already the process's, serves the
    // comparison's own.
    tokens_ = LineTokens();
    LineChanges changes;
    changes.changed.assign(lines.size(), false);

    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags = GIT_DIFF_PATIENCE | GIT_DIFF_FORCE_TEXT;
    options.context_lines = 0;
    options.interhunk_lines = 0;
    Patch patch;
    if (git_patch_from_buffers(&patch.p, joined_.data(), joined_.size(), "old", after.data(),
                               after.size(), "new", &options) != 0)
      throw EInOutError("Cannot compare the lines: " + GitMessage());
    if (!patch.p) return changes;
    const std::size_t hunks = git_patch_num_hunks(patch.p);
    for (std::size_t h = 0; h < hunks; ++h) {
      const git_diff_hunk* hunk = nullptr;
      std::size_t count = 0;
      if (git_patch_get_hunk(&hunk, &count, patch.p, h) != 0) continue;
      // Removed lines stand before the first new line of their hunk (a hunk of
      // removals only names the line after which they stood).
      const int first_new = hunk->new_lines > 0 ? hunk->new_start - 1 : hunk->new_start;
      LineChanges::Removed removed{first_new, {}};
      for (std::size_t l = 0; l < count; ++l) {
        const git_diff_line* line = nullptr;
        if (git_patch_get_line_in_hunk(&line, patch.p, h, l) != 0) continue;
        if (line->origin == GIT_DIFF_LINE_ADDITION && line->new_lineno > 0) {
          const auto index = static_cast<std::size_t>(line->new_lineno - 1);
          if (index < changes.changed.size()) changes.changed[index] = true;
        } else if (line->origin == GIT_DIFF_LINE_DELETION && line->old_lineno > 0) {
          const auto index = static_cast<std::size_t>(line->old_lineno - 1);
          if (index < lines_.size()) removed.lines.emplace_back(lines_[index]);
        }
      }
      if (!removed.lines.empty()) changes.removed.push_back(std::move(removed));
    }
    changes.IndexRemoved();
    return changes;
  }

 private:
  std::vector<std::string_view> lines_;
  LineTokens tokens_;
  std::string joined_;
};

}  // namespace

LineChanges CompareLines(std::string_view old_text, const std::vector<std::string_view>& lines) {
  EnsureLibgit2();
  return OldSide(old_text).Compare(lines);
}

// What ReadAhead readied, and the thread that readies it.
struct ChangeSource::Ahead {
  std::string path;
  std::thread thread;
  // Made on the thread; the side is cut from the text.
  std::optional<AheadText> text;
  std::optional<OldSide> side;
};

ChangeSource::ChangeSource() = default;

ChangeSource::~ChangeSource() { FinishAhead(); }

void ChangeSource::ReadAhead(const std::string& path) {
  if (ahead_ || UsableCores() < 2) return;
  ahead_ = std::make_unique<Ahead>();
  ahead_->path = path;
  Ahead& ahead = *ahead_;
  auto ready = [this, &ahead] {
    try {
      ahead.text = OldTextAhead(ahead.path);
      if (!ahead.text) return;
      ahead.side.emplace(ahead.text->text);
      // Last: loading the library maps many files, which would hold up the
      // command's own loading beside it, and a file without an old version
      // needs none of it.
      EnsureLibgit2();
    } catch (...) {
      // Compare does it again, and fails as it would have without this.
      ahead.side.reset();
    }
  };
  try {
    ahead.thread = std::thread(ready);
  } catch (const std::system_error&) {
    ahead_.reset();  // no thread to spare: all is done when asked
  }
}

void ChangeSource::FinishAhead() {
  if (ahead_ && ahead_->thread.joinable()) ahead_->thread.join();
}

std::optional<ChangeSource::AheadText> ChangeSource::ReadAheadFile(const std::string& path) {
  // Opened as OpenInputFile opens an input, so that a FIFO is not waited on.
  FileDescriptor fd = OpenFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  AheadText read;
  read.text.reserve(static_cast<std::size_t>(st.st_size));
  if (ReadAll(fd.Get(), read.text) != 0) return std::nullopt;
  read.from_file = true;
  read.device = st.st_dev;
  read.inode = st.st_ino;
  return read;
}

bool ChangeSource::Compares(const std::string& path) {
  return std::find(passed_over_.begin(), passed_over_.end(), path) == passed_over_.end() &&
         Covers(path);
}

std::optional<LineChanges> ChangeSource::Compare(const std::string& path,
                                                 const std::vector<std::string_view>& lines) {
  if (!Compares(path)) return std::nullopt;
  if (ahead_ && ahead_->path == path) {
    FinishAhead();
    // Taken once; an old file that is an output of the command is read again,
    // and refused there.
    const std::unique_ptr<Ahead> ahead = std::move(ahead_);
    if (ahead->side &&
        !(ahead->text->from_file && ProtectedOutputName(static_cast<dev_t>(ahead->text->device),
                                                        static_cast<ino_t>(ahead->text->inode))))
      return ahead->side->Compare(lines);
  }
  std::string old_name;
  std::optional<std::string> old = OldText(path, old_name);
  if (!old) {
    LineChanges changes;
    changes.new_file = true;
    changes.changed.assign(lines.size(), true);
    return changes;
  }
  LineChanges changes = CompareLines(*old, lines);
  changes.old_name = std::move(old_name);
  return changes;
}

namespace {

bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One old file: the old version of the first file asked about.
class OldFile : public ChangeSource {
 public:
  explicit OldFile(std::string path) : path_(std::move(path)) {}
  ~OldFile() override { FinishAhead(); }
  OldFile(const OldFile&) = delete;
  OldFile& operator=(const OldFile&) = delete;
  bool Covers(const std::string& path) override {
    if (first_.empty()) first_ = path;
    return path == first_;
  }
  std::optional<std::string> OldText(const std::string&, std::string&) override {
    return ReadWholeFile(path_);
  }
  void PassOverStandardInput(const std::string&) override {}

 protected:
  std::optional<AheadText> OldTextAhead(const std::string&) override {
    return ReadAheadFile(path_);
  }

 private:
  std::string path_, first_;
};

// A folder of old files under the paths the files have from where the command
// started.
class OldFolder : public ChangeSource {
 public:
  OldFolder(fs::path root, fs::path base) : root_(std::move(root)), base_(std::move(base)) {}
  ~OldFolder() override { FinishAhead(); }
  OldFolder(const OldFolder&) = delete;
  OldFolder& operator=(const OldFolder&) = delete;
  bool Covers(const std::string&) override { return true; }
  std::optional<std::string> OldText(const std::string& path, std::string&) override {
    const std::string old = OldPath(path);
    if (!IsRegular(old)) return std::nullopt;
    return ReadWholeFile(old);
  }

 protected:
  std::optional<AheadText> OldTextAhead(const std::string& path) override {
    return ReadAheadFile(OldPath(path));
  }

 private:
  std::string OldPath(const std::string& path) const {
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(base_);
    return (root_ / relative).lexically_normal().string();
  }

  fs::path root_, base_;
};

// A revision of the repository each file is in.
class OldRevision : public ChangeSource {
 public:
  explicit OldRevision(std::string revision) : revision_(std::move(revision)) {}
  ~OldRevision() override {
    FinishAhead();
    for (auto& [workdir, r] : repositories_) {
      git_tree_free(r.tree);
      git_repository_free(r.repository);
    }
  }
  OldRevision(const OldRevision&) = delete;
  OldRevision& operator=(const OldRevision&) = delete;

  // Whether the repository of folder has the revision.
  bool Resolves(const std::string& folder) {
    FinishAhead();
    return Find(folder) != nullptr;
  }

  bool Covers(const std::string&) override { return true; }

  std::optional<std::string> OldText(const std::string& path, std::string& old_name) override {
    FinishAhead();
    const fs::path file = fs::weakly_canonical(path);
    Repository* r = Find(file.parent_path().string());
    if (!r)
      throw EInOutError("--changes: " + revision_ + " is no revision of a repository that holds " +
                        path);
    const std::string in_repo = file.lexically_relative(r->workdir).generic_string();
    if (auto text = Blob(*r, in_repo)) return text;
    // A file of another name in the revision may be this one, renamed.
    const std::string renamed = RenamedFrom(*r, in_repo);
    if (renamed.empty()) return std::nullopt;
    old_name = renamed;
    return Blob(*r, renamed);
  }

 private:
  // The file as it was, when it had the same path.
  std::optional<AheadText> OldTextAhead(const std::string& path) override {
    const fs::path file = fs::weakly_canonical(path);
    Repository* r = Find(file.parent_path().string());
    if (!r) return std::nullopt;
    auto text = Blob(*r, file.lexically_relative(r->workdir).generic_string());
    if (!text) return std::nullopt;
    AheadText read;
    read.text = std::move(*text);
    return read;
  }

  struct Repository {
    git_repository* repository = nullptr;
    git_tree* tree = nullptr;
    fs::path workdir;
    // The files renamed since the revision: their old paths by their new ones.
    std::optional<std::map<std::string, std::string>> renames;
  };

  Repository* Find(const std::string& folder) {
    EnsureLibgit2();
    git_buf root = GIT_BUF_INIT;
    if (git_repository_discover(&root, folder.c_str(), 0, nullptr) != 0) return nullptr;
    const std::string key(root.ptr, root.size);
    git_buf_dispose(&root);
    auto it = repositories_.find(key);
    if (it != repositories_.end()) return it->second.tree ? &it->second : nullptr;
    Repository& r = repositories_[key];
    if (git_repository_open(&r.repository, key.c_str()) != 0) return nullptr;
    const char* workdir = git_repository_workdir(r.repository);
    if (!workdir) return nullptr;
    r.workdir = fs::weakly_canonical(workdir);
    git_object* object = nullptr;
    if (git_revparse_single(&object, r.repository, revision_.c_str()) != 0) return nullptr;
    git_object* tree = nullptr;
    const int peeled = git_object_peel(&tree, object, GIT_OBJECT_TREE);
    git_object_free(object);
    if (peeled != 0) return nullptr;
    r.tree = reinterpret_cast<git_tree*>(tree);
    return &r;
  }

  static std::optional<std::string> Blob(Repository& r, const std::string& in_repo) {
    git_tree_entry* entry = nullptr;
    if (git_tree_entry_bypath(&entry, r.tree, in_repo.c_str()) != 0) return std::nullopt;
    std::optional<std::string> text;
    git_blob* blob = nullptr;
    if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB &&
        git_blob_lookup(&blob, r.repository, git_tree_entry_id(entry)) == 0) {
      text.emplace(static_cast<const char*>(git_blob_rawcontent(blob)),
                   static_cast<std::size_t>(git_blob_rawsize(blob)));
      git_blob_free(blob);
    }
    git_tree_entry_free(entry);
    return text;
  }

  // The path in the revision of the file that is in_repo now, found by its
  // content when it was renamed; empty when none. The repository is compared
  // with the revision once, for every file asked about.
  static std::string RenamedFrom(Repository& r, const std::string& in_repo) {
    if (!r.renames) r.renames = Renames(r);
    const auto it = r.renames->find(in_repo);
    return it == r.renames->end() ? std::string() : it->second;
  }

  static std::map<std::string, std::string> Renames(Repository& r) {
    std::map<std::string, std::string> renames;
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    git_diff* diff = nullptr;
    if (git_diff_tree_to_workdir_with_index(&diff, r.repository, r.tree, &options) != 0)
      return renames;
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_FOR_UNTRACKED;
    // Small units share their skeleton (interface, implementation, end.):
    // at git's own 50 % two of them pass for one renamed.
    find.rename_threshold = 70;
    if (git_diff_find_similar(diff, &find) == 0) {
      const std::size_t n = git_diff_num_deltas(diff);
      for (std::size_t i = 0; i < n; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff, i);
        if (d->status == GIT_DELTA_RENAMED && d->new_file.path && d->old_file.path)
          renames.emplace(d->new_file.path, d->old_file.path);
      }
    }
    git_diff_free(diff);
    return renames;
  }

  std::string revision_;
  std::map<std::string, Repository> repositories_;
};

}  // namespace

std::unique_ptr<ChangeSource> ChangeSource::Open(const std::string& old,
                                                 const std::vector<std::string>& files) {
  const fs::path base = fs::current_path();
  std::unique_ptr<ChangeSource> source;
  if (IsRegular(old)) {
    source = std::make_unique<OldFile>(fs::absolute(old).string());
  } else if (IsFolder(old)) {
    source = std::make_unique<OldFolder>(fs::absolute(old).lexically_normal(), base);
  } else {
    auto revision = std::make_unique<OldRevision>(old);
    // The files may lie in a repository the command was not started in.
    bool resolves = revision->Resolves(base.string());
    for (std::size_t i = 0; !resolves && i < files.size(); ++i)
      resolves = revision->Resolves((base / files[i]).parent_path().string());
    if (!resolves)
      throw EInOutError("--changes: \"" + old +
                        "\" is no file, no folder and no revision of the repository here");
    source = std::move(revision);
  }
  // The first file is the first compared; standard input is read only once.
  if (!files.empty() && files.front() != "-")
    source->ReadAhead((base / files.front()).lexically_normal().string());
  return source;
}

}  // namespace qpl
