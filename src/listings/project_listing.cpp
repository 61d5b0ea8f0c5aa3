// The project listing: the project file printed as source, collecting on the way
// the unit names it quotes, then every named unit that exists printed with the
// unit listing, in the order the project names them.
//
// The names come from a line test, not from reading the uses clause: a line where
// the word IN stands outside comments and strings, followed by a quoted name,
// gives that name. A comment may hold such words and quotes (a TogetherDiagram
// reference, an old unit taken out): it names nothing.
//
// A Lazarus program (.lpr) and a package (.dpk) name their units differently:
// across lines, with comments and directives between the names, and mostly
// without a path. Their uses (or contains) clause is read whole instead, and a
// name without a path is looked for beside the project.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"
#include "host/file_io.h"
#include "host/runtime.h"
#include "listings/lazarus_project.h"
#include "listings/listings.h"
#include "listings/unit_search.h"
#include "listings/uses_clause.h"

namespace qpl {

void Listings::ExtractUnitName() {
  // Read to the line's end even after a name: a comment opened behind it goes on
  // into the next line.
  if (auto name = ProjectLineUnit(LineBuffer[State.LineIndex], project_comment_))
    UnitList.Add(*name);
}

void Listings::PrintProject() {
  LoadFile();
  CompareWithOld();
  unchanged_units_.clear();
  OpenPrintJob();
  DescribeDocument(DocumentKind::Project);
  PrintPageHeader();
  State.Style.in_string = false;
  project_comment_ = OpenComment::kNone;

  const int count = State.LineCount;
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
    const int named = UnitList.Count();
    ExtractUnitName();
    // A line that names a unit leads to that unit's listing, if it is printed.
    if (UnitList.Count() > named) {
      // The links of the lines after it are dropped.
      while (!line_links_.empty() && line_links_.back().line >= State.LineIndex)
        line_links_.pop_back();
      line_links_.push_back(LineLink{State.LineIndex, named});
    }
    PrintSourceLine();
  }
  PrintRemovedLines();
  sink().ShowProgress(100);
  ClosePrintJob();

  PrintUnitList({});
}

namespace {

// A folder of a project's search path, from the project's folder.
std::string InFolder(const std::string& folder, const std::string& entry) {
  const std::string joined = entry.front() == '/' || folder.empty() ? entry
                             : folder == "/"                        ? "/" + entry
                                                                    : folder + "/" + entry;
  // "app/../shared" as "shared": the name the unit's page header shows.
  return std::filesystem::path(joined).lexically_normal().string();
}

// The unit folders the Lazarus project file beside a program adds to its search
// path; none when there is no such file or it cannot be read.
std::vector<std::string> ProjectUnitFolders(const std::string& program) {
  const std::string lpi = ChangeFileExt(program, ".lpi");
  const auto resolved = ResolveHostPath(lpi);
  if (!resolved || !FileExists(*resolved)) return {};
  try {
    return LazarusUnitFolders(ReadFile(*resolved, {.max_size = 16u << 20, .regular_only = true}));
  } catch (const EFOpenError&) {
  } catch (const EInOutError&) {
  }
  // The project file only helps to find units: the listing goes on without it.
  return {};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void Listings::PrintLazarusProject() { PrintClauseProject("uses"); }

void Listings::PrintPackage() { PrintClauseProject("contains"); }

void Listings::PrintClauseProject(std::string_view keyword) {
  LoadFile();

  // The clause is read from the lines as loaded, before the listing prints them.
  std::string source;
  for (int i = 0; i < LineBuffer.Count(); ++i) {
    const std::string_view line = LineBuffer[i];
    source += line;
    source += '\n';
  }
  const std::string folder = FolderOf(State.FileName);
  // A bare name is looked for beside the program first, then in the folders its
  // Lazarus project file adds, in their order, as the compiler looks for it.
  std::vector<std::string> search{folder};
  if (keyword == "uses")
    for (const std::string& entry : ProjectUnitFolders(State.FileName))
      search.push_back(InFolder(folder, entry));
  // Each folder listed once, however many names and folders there are.
  const UnitSearch units(search);
  // Titles line up with UnitList; an empty one means the name as written.
  std::vector<std::string> titles(static_cast<std::size_t>(UnitList.Count()));
  for (const ClauseUnit& unit : ReadUnitClause(source, keyword)) {
    const int named = UnitList.Count();
    if (unit.path) {
      // As the project rule finds it: the path as written, from the current folder.
      UnitList.Add(*unit.path);
      titles.push_back(*unit.path);
    } else if (auto found = units.Find(unit.name)) {
      UnitList.Add(*found);
      titles.push_back(BaseName(*found));
    } else {
      continue;  // one of the libraries' units (Forms, Interfaces, SysUtils)
    }
    // The line that names a unit leads to that unit's listing, the first unit
    // named on it where there are several.
    const auto at = std::lower_bound(line_links_.begin(), line_links_.end(), unit.line,
                                     [](const LineLink& l, int line) { return l.line < line; });
    if (at == line_links_.end() || at->line != unit.line)
      line_links_.insert(at, LineLink{unit.line, named});
  }

  CompareWithOld();
  unchanged_units_.clear();
  OpenPrintJob();
  DescribeDocument(DocumentKind::Project);
  PrintPageHeader();
  State.Style.in_string = false;
  const int count = State.LineCount;
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) PrintSourceLine();
  PrintRemovedLines();
  sink().ShowProgress(100);
  ClosePrintJob();

  PrintUnitList(titles);
}

std::string Listings::UnitTitle(const std::vector<std::string>& titles, int unit) const {
  // A title of its own where the project gave one (the file name a bare unit
  // name was found under), else the name as the project writes it.
  const auto index = static_cast<std::size_t>(unit);
  return index < titles.size() && !titles[index].empty() ? titles[index]
                                                         : std::string(UnitList[unit]);
}

void Listings::PrintUnitList(const std::vector<std::string>& titles) {
  // The unit listings leave UnitList as it is, and never walk a project's units
  // themselves: a project that names itself, or units that name each other, are
  // printed once per naming and the walk ends.
  if (cross_reference()) PrepareProjectIndex(titles);
  const int units = UnitList.Count();
  in_unit_walk_ = true;
  struct WalkEnd {
    bool& walk;
    ~WalkEnd() { walk = false; }
  } walk_end{in_unit_walk_};
  if (!PrintUnitsAhead(titles)) {
    for (State.UnitIndex = 0; State.UnitIndex < units; ++State.UnitIndex) {
      State.FileName = UnitList[State.UnitIndex];
      // Names are used as the project writes them: Windows paths relative to the
      // project's folder, which the file chooser made current. FileExists resolves
      // backslashes and letter case the way the project's home system did.
      if (!FileExists(State.FileName)) continue;
      // Compared with an older version and found the same: named in the
      // project's bookmarks as unchanged, and left out.
      if (UnitUnchanged(State.UnitIndex)) continue;
      State.DisplayName = UnitTitle(titles, State.UnitIndex);
      unit_anchor_ = "unit " + std::to_string(State.UnitIndex);
      PrintUnit();
    }
  }
  if (project_index_) PrintProjectIndex();
}

}  // namespace qpl
