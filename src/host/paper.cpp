/*
 * Answers questions about paper sizes from one constant table, which gives each size in
 * millimetres, 300 dpi device units and whole points. Lookups by enum, by name and by millimetres
 * walk that table from the top. SystemPaper tries its sources in order, and each must lead to a
 * row: a name from PAPERSIZE or the paper file, or a locale's millimetres. A source that is absent
 * or matches no row hands on to the next, and A4 ends the chain.
 */
#include "host/paper.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qpl {
namespace {

struct PaperRow {
  PaperSize size;
  const char* name;
  int width_mm, height_mm;  // for matching a locale's paper
  // Stored, not computed from the millimetres, which are rounded for the inch sizes: Letter's 216
  // mm would come to 2551 units, while its 8.5 inches at 300 dpi are 2550.
  int width, height;        // device units at 300 dpi
  int width_pt, height_pt;  // whole points
};

// ISO sizes from their millimetres, the North American ones from their inches.
constexpr PaperRow kPapers[] = {
    {PaperSize::A3, "A3", 297, 420, 3508, 4961, 842, 1191},
    {PaperSize::A4, "A4", 210, 297, 2480, 3508, 595, 842},
    {PaperSize::A5, "A5", 148, 210, 1748, 2480, 420, 595},
    {PaperSize::B5, "B5", 176, 250, 2079, 2953, 499, 709},
    {PaperSize::Letter, "Letter", 216, 279, 2550, 3300, 612, 792},
    {PaperSize::Legal, "Legal", 216, 356, 2550, 4200, 612, 1008},
    {PaperSize::Executive, "Executive", 184, 267, 2175, 3150, 522, 756},
};

const PaperRow& Row(PaperSize paper) {
  for (const PaperRow& r : kPapers)
    if (r.size == paper) return r;
  // A value outside the enum gets A4, picked by its position, so A4 must stay the second row.
  return kPapers[1];
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The size named in libpaper's file: the first line that is neither empty nor a comment.
std::optional<PaperSize> FromPaperFile(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::string_view word = Trimmed(line);
    if (word.empty() || word.front() == '#') continue;
    // The first real line decides: if it names no known size, the answer is nullopt and later
    // lines are not tried. A file that cannot be opened yields no line and ends the same way.
    return PaperByName(word);
  }
  return std::nullopt;
}

// The name of the locale the C library would take for LC_PAPER.
std::optional<std::string> PaperLocaleName(const PaperSources& sources) {
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    std::optional<std::string> v = sources.getenv ? sources.getenv(var) : std::nullopt;
    // A variable set to an empty text counts as unset: with LC_ALL empty, LC_PAPER unset and LANG
    // "en_US.UTF-8", LANG decides.
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> GlibcLocalePaper(const std::string& name) {
  locale_t loc = ::newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
  // glibc answers these items with the number itself in place of the pointer.
  const auto word = [&](nl_item item) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(::nl_langinfo_l(item, loc)));
  };
  std::pair<int, int> mm{word(_NL_PAPER_WIDTH), word(_NL_PAPER_HEIGHT)};
  ::freelocale(loc);
  return mm;
}

}  // namespace

int PaperWidth(PaperSize paper) { return Row(paper).width; }
int PaperHeight(PaperSize paper) { return Row(paper).height; }
int PaperPointsWidth(PaperSize paper) { return Row(paper).width_pt; }
int PaperPointsHeight(PaperSize paper) { return Row(paper).height_pt; }
const char* PaperName(PaperSize paper) { return Row(paper).name; }

std::optional<PaperSize> PaperByName(std::string_view name) {
  for (const PaperRow& r : kPapers)
    if (EqualsNoCase(name, r.name)) return r.size;
  return std::nullopt;
}

std::string PaperNames() {
  std::string out;
  for (const PaperRow& r : kPapers) {
    if (!out.empty()) out += ", ";
    out += r.name;
  }
  return out;
}

// The slack takes up rounding: 215 x 279 is still Letter. The sides are compared in order, so a
// landscape 297 x 210 matches nothing.
std::optional<PaperSize> PaperByMillimetres(int width, int height) {
  for (const PaperRow& r : kPapers)
    if (std::abs(r.width_mm - width) <= 2 && std::abs(r.height_mm - height) <= 2) return r.size;
  return std::nullopt;
}

PaperSources PaperSources::System() {
  PaperSources s;
  s.getenv = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  s.locale_paper = GlibcLocalePaper;
  return s;
}

PaperSize SystemPaper(const PaperSources& sources) {
  // An empty std::function throws when called, so it is tested first; a PaperSources without one
  // skips that source.
  if (sources.getenv)
    if (std::optional<std::string> v = sources.getenv("PAPERSIZE"))
      if (auto p = PaperByName(Trimmed(*v))) return *p;
  if (!sources.papersize_file.empty())
    if (auto p = FromPaperFile(sources.papersize_file)) return *p;
  if (sources.locale_paper)
    if (std::optional<std::string> name = PaperLocaleName(sources))
      if (auto mm = sources.locale_paper(*name))
        if (auto p = PaperByMillimetres(mm->first, mm->second)) return *p;
  return PaperSize::A4;
}

}  // namespace qpl
