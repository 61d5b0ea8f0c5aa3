#pragma once
// What changed in a file since an older version of it: the old version read
// from a file, from a folder of the same relative paths or from a revision of
// the git repository the file is in, and the lines compared with the patience
// algorithm of libgit2. Line ends do not count: a file saved with CR LF is the
// same as one saved with LF, and a UTF-8 byte-order mark is no text.
//
// Texts are bytes; any encoding compares.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpl {

// How the lines of a file differ from its old version, by the file's lines as
// the listings load them (indexed from 0).
struct LineChanges {
  // Lines that stood in the old version where none of the new version stands.
  struct Removed {
    int before;  // the new line they stood before; the line count: at the end
    std::vector<std::string> lines;
  };
  // There was no old version: every line is new.
  bool new_file = false;
  // The old version's name, when it had another one (a renamed file).
  std::string old_name;
  // By line: whether it changed or was added.
  std::vector<bool> changed;
  // In the order of their place.
  std::vector<Removed> removed;

  bool Unchanged() const;
  // Whether line index changed or was added.
  bool Changed(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < changed.size() &&
           changed[static_cast<std::size_t>(index)];
  }
  // The removed lines that stood before line index; nullptr when none did. A
  // look-up by line once IndexRemoved has run, a search before.
  const Removed* RemovedBefore(int index) const;
  // How many lines were removed in all.
  int RemovedCount() const;
  // Indexes removed by the line each block stands before, for the listings,
  // which ask RemovedBefore of every line. removed must not change afterwards.
  void IndexRemoved();

 private:
  // By line, and one past the last: the index in removed of the block that
  // stands before it, plus 1; 0 when none does. Empty until IndexRemoved.
  std::vector<std::uint32_t> removed_at_;
};

// The lines of a text as the listings load them: a UTF-8 byte-order mark at the
// start dropped, lines ending at CR LF, a lone LF or a lone CR, a line end at
// the very end starting no further line.
std::vector<std::string_view> SplitLines(std::string_view text);

// Compares the lines of an old text with the new lines.
LineChanges CompareLines(std::string_view old_text, const std::vector<std::string_view>& lines);

// The older versions files are compared with.
class ChangeSource {
 public:
  ChangeSource();
  virtual ~ChangeSource();
  ChangeSource(const ChangeSource&) = delete;
  ChangeSource& operator=(const ChangeSource&) = delete;

  // Opens what --changes names, resolved from the current folder (where the
  // command started): a regular file, a folder, or else a revision of the git
  // repository each file is in, the current folder's or that of one of files
  // (the files to print, named from the current folder). A name that is none
  // of them is an EInOutError naming it.
  static std::unique_ptr<ChangeSource> Open(const std::string& old,
                                            const std::vector<std::string>& files = {});

  // Whether the file at path (absolute) is compared at all: an old file is
  // the old version of the command's first file only.
  virtual bool Covers(const std::string& path) = 0;
  // The old version of the file at path; nullopt when it had none. old_name is
  // set when the old version had another name.
  virtual std::optional<std::string> OldText(const std::string& path, std::string& old_name) = 0;

  // Whether the file at path (absolute) is compared: covered, and no standard
  // input passed over.
  bool Compares(const std::string& path);

  // How the file at path, whose lines are these, changed since its old
  // version; nullopt when it is not compared.
  std::optional<LineChanges> Compare(const std::string& path,
                                     const std::vector<std::string_view>& lines);

  // Standard input, spooled to path, is none of the files a folder or a
  // revision holds: it is not compared with them. An old file is compared with
  // it when it is the first file.
  virtual void PassOverStandardInput(const std::string& path) { passed_over_.push_back(path); }

  // Begins the comparison of the file at path (absolute) on a thread of its
  // own, when the process may run on another core, while the command loads the
  // file: the old version read, cut into lines and numbered, then the git
  // library loaded. Compare takes it up when it is first asked about that path;
  // whatever failed ahead is done again there, and fails there as it would have.
  void ReadAhead(const std::string& path);

 protected:
  // The old version of the file at path as the thread of ReadAhead reads it;
  // nullopt when it is read only when asked (the default) or not found. It may
  // touch only what no other call changes until FinishAhead has returned.
  struct AheadText {
    std::string text;
    // Read from this file, which must not be an output of the command.
    bool from_file = false;
    unsigned long long device = 0, inode = 0;
  };
  virtual std::optional<AheadText> OldTextAhead(const std::string& path) {
    (void)path;
    return std::nullopt;
  }
  // Waits for the thread of ReadAhead, if there is one. A source whose
  // OldTextAhead reads its members calls it before it uses or destroys them.
  void FinishAhead();
  // The file at path read for OldTextAhead, without the checks of an input
  // (Compare makes them); nullopt when it is no regular file or unreadable.
  static std::optional<AheadText> ReadAheadFile(const std::string& path);

 private:
  struct Ahead;
  std::vector<std::string> passed_over_;
  std::unique_ptr<Ahead> ahead_;
};

}  // namespace qpl
