// Changes since an older version of a file: the bar beside a line that changed
// or was added, the lines removed before a line (struck through, in a smaller
// face, under a sign with their count), the routines that changed, and the
// units of a project that did not change.

#include <sched.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/listing_engine.h"

namespace qpl {

namespace {

// The bar: three rectangles two units wide, which the canvas draws solid (a
// rectangle is outlined one unit inside its edges).
constexpr int kBarWidth = 6;
constexpr int kBarLeftBoxed = NumberRight + 4;
// The removed lines' face.
constexpr int kRemovedSize = 8;

bool StartsWithWord(std::string_view upper, std::string_view word) {
  if (!upper.starts_with(word)) return false;
  return upper.size() == word.size() ||
         !std::isalnum(static_cast<unsigned char>(upper[word.size()]));
}

// Where the routines of a unit start: in the implementation part, a heading
// at the start of its line (nested routines are indented). Each runs to the
// next one, or to the unit's initialization, finalization or end.
struct Routine {
  int first, last;  // line indices, both in
};

std::vector<Routine> Routines(const TStrings& lines) {
  std::vector<Routine> routines;
  bool implementation = false;
  const int count = lines.Count();
  auto close = [&](int before) {
    if (!routines.empty() && routines.back().last < 0) routines.back().last = before - 1;
  };
  for (int i = 0; i < count; ++i) {
    // The words looked for are short: the start of the line is enough.
    const std::string_view line = lines[i];
    std::array<char, 24> upper;
    const std::size_t length = std::min(line.size(), upper.size());
    for (std::size_t k = 0; k < length; ++k) {
      const char c = line[k];
      upper[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::string_view u(upper.data(), length);
    if (!implementation) {
      implementation =
          StartsWithWord(u.substr(std::min(u.find_first_not_of(' '), u.size())), "IMPLEMENTATION");
      continue;
    }
    if (StartsWithWord(u, "INITIALIZATION") || StartsWithWord(u, "FINALIZATION") ||
        u.starts_with("END.")) {
      close(i);
      continue;
    }
    if (u.starts_with("CLASS ")) u.remove_prefix(6);
    for (const char* heading : {"PROCEDURE", "FUNCTION", "CONSTRUCTOR", "DESTRUCTOR", "OPERATOR"})
      if (StartsWithWord(u, heading)) {
        close(i);
        routines.push_back(Routine{i, -1});
        break;
      }
  }
  close(count);
  return routines;
}

// Whether this process may run on more than one core.
bool OtherCoreFree() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

}  // namespace

void ListingEngine::CompareWithOld(bool routines_only) {
  changes_.reset();
  printed_lines_.clear();
  changed_routines_.clear();
  if (!services_.changes) return;
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(LineBuffer.Count()));
  for (int i = 0; i < LineBuffer.Count(); ++i) lines.push_back(LineBuffer[i]);
  const auto resolved = ResolveHostPath(State.FileName);
  const std::string path =
      std::filesystem::absolute(resolved ? *resolved : State.FileName).lexically_normal().string();
  if (!services_.changes->Compares(path)) return;
  // The comparison runs on a core of its own, when there is one, beside what
  // needs none of it: the routines and the printed lines each line takes.
  std::exception_ptr failure;
  auto compare = [&] {
    try {
      changes_ = services_.changes->Compare(path, lines);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  struct Beside {
    std::thread thread;
    ~Beside() {
      if (thread.joinable()) thread.join();
    }
  } beside;
  if (OtherCoreFree())
    beside.thread = std::thread(compare);
  else
    compare();
  // The routines that changed are for the summary and for printing only them.
  const std::vector<Routine> routines =
      routines_only || Summary() ? Routines(LineBuffer) : std::vector<Routine>();
  // A line that wraps in boxed mode takes its printed lines: each line's
  // count is kept when only some lines are printed, their sum when all are.
  const TextEncoding encoding = State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252;
  std::vector<int> printed_of;
  if (routines_only) printed_of.assign(static_cast<std::size_t>(std::max(State.LineCount, 0)), 1);
  int all_printed = std::max(State.LineCount, 0);
  if (Boxed())
    for (int i = 0; i < State.LineCount; ++i) {
      const int taken = PrintedLines(LineBuffer[i], encoding);
      if (routines_only)
        printed_of[static_cast<std::size_t>(i)] = taken;
      else
        all_printed += taken - 1;
    }
  if (beside.thread.joinable()) beside.thread.join();
  if (failure) std::rethrow_exception(failure);
  if (!changes_) return;

  const LineChanges& c = *changes_;
  auto routine_changed = [&c](const Routine& r) {
    for (int i = r.first; i <= r.last; ++i)
      if (c.Changed(i) || (i > r.first && c.RemovedBefore(i))) return true;
    return c.RemovedBefore(r.last + 1) != nullptr &&
           r.last + 1 < static_cast<int>(c.changed.size());
  };
  std::vector<bool> printed;
  if (routines_only) printed.assign(static_cast<std::size_t>(State.LineCount), false);
  for (const Routine& r : routines) {
    if (!routine_changed(r)) continue;
    changed_routines_.push_back(std::to_string(r.first + 1) + " - " +
                                std::string(LineBuffer[r.first]));
    if (routines_only)
      for (int i = r.first; i <= r.last; ++i) printed[static_cast<std::size_t>(i)] = true;
  }
  // The pages count the lines to be printed, each removed line as a line.
  int lines_printed = 0;
  if (routines_only) {
    for (int i = 0; i < State.LineCount; ++i) {
      if (!printed[static_cast<std::size_t>(i)]) continue;
      lines_printed += printed_of[static_cast<std::size_t>(i)];
      if (const LineChanges::Removed* r = c.RemovedBefore(i))
        lines_printed += static_cast<int>(r->lines.size());
    }
  } else {
    lines_printed = all_printed;
    for (const LineChanges::Removed& r : c.removed)
      if (r.before <= State.LineCount) lines_printed += static_cast<int>(r.lines.size());
  }
  printed_lines_ = std::move(printed);
  // Every routine stands in the implementation part, whose first line the
  // renderer does not see when it is left out.
  if (routines_only) State.Style.in_implementation = true;
  State.PageCount =
      std::max(1, lines_printed / PageLines + (lines_printed % PageLines > 0 ? 1 : 0));
  sink().ShowPageCount(State.PageCount);
}

bool ListingEngine::LinePrinted(int index) const {
  if (printed_lines_.empty()) return true;
  return index >= 0 && static_cast<std::size_t>(index) < printed_lines_.size() &&
         printed_lines_[static_cast<std::size_t>(index)];
}

void ListingEngine::PrintRemovedLines() {
  if (!changes_) return;
  const LineChanges::Removed* removed = changes_->RemovedBefore(State.LineIndex);
  if (!removed) return;
  Canvas& c = canvas();
  const int count = static_cast<int>(removed->lines.size());
  std::string mark = "-";
  mark += std::to_string(count);
  for (int i = 0; i < count; ++i) {
    BreakPageIfFull();
    std::string text = removed->lines[static_cast<std::size_t>(i)];
    std::replace(text.begin(), text.end(), '\t', ' ');
    // The sign on the first line of the block, and on the first of a new page.
    const bool sign = i == 0 || State.LineOnPage == 1;
    c.SetFontSize(kRemovedSize);
    if (Boxed()) {
      const int y = State.PenY + 4;
      if (sign) {
        c.SetFontStyle(fsBold);
        c.TextOut(NumberRight - c.TextWidth(mark), y, mark);
      }
      c.SetFontStyle(fsItalic);
      c.TextOut(BodyLeft, y, text);
      const int w = c.TextWidth(text), h = c.TextHeight("0");
      if (w > 0) c.Rectangle(BodyLeft, y + h / 2, BodyLeft + w, y + h / 2 + 2);
    } else {
      if (Numbered()) {
        // In the number's field, so that the text stands under the lines' text.
        c.SetFontSize(10);
        c.SetFontName("Courier");
        c.SetFontStyle(fsBold);
        const std::string shown = sign ? mark : std::string();
        std::string field(shown.size() < 9 ? 9 - shown.size() : 0, ' ');
        field += shown;
        field += "  ";
        PrinterText.Write(field);
        PrinterText.Flush();
        c.SetFontName("Times New Roman");
        c.SetFontSize(kRemovedSize);
      } else if (sign) {
        c.SetFontStyle(fsBold);
        PrinterText.Write(mark);
        PrinterText.Write(' ');
        PrinterText.Flush();
      }
      c.SetFontStyle(fsItalic);
      const int x = PrinterText.X(), y = PrinterText.Y();
      const int w = c.TextWidth(text), h = c.TextHeight("0");
      PrinterText.Write(text);
      PrinterText.Flush();
      if (w > 0) c.Rectangle(x, y + h / 2, x + w, y + h / 2 + 2);
      PrinterText.WriteLn();
    }
    c.SetFontStyle(0);
    c.SetFontSize(10);
    AdvanceLine();
  }
}

void ListingEngine::MarkChangedLine() {
  if (!changes_ || !changes_->Changed(State.LineIndex)) return;
  const int top = LineTop();
  const int left = Boxed() ? kBarLeftBoxed : 0;
  const int height = Boxed() ? LinePitch : canvas().TextHeight("0") + 2;
  for (int x = left; x < left + kBarWidth; x += 2) canvas().Rectangle(x, top, x + 2, top + height);
}

void ListingEngine::NoteUnchangedUnit() {
  if (!services_.changes) return;
  const auto link = std::lower_bound(line_links_.begin(), line_links_.end(), State.LineIndex,
                                     [](const LineLink& l, int index) { return l.line < index; });
  if (link == line_links_.end() || link->line != State.LineIndex || link->unit < 0) return;
  if (link->unit >= UnitList.Count()) return;
  const std::string name(UnitList[link->unit]);
  const auto resolved = ResolveHostPath(name);
  if (!resolved || !FileExists(*resolved)) return;
  const std::string text = ReadWholeFile(*resolved);
  const std::string path = std::filesystem::absolute(*resolved).lexically_normal().string();
  const auto compared = services_.changes->Compare(path, SplitLines(text));
  if (!compared || !compared->Unchanged()) return;
  unchanged_units_.push_back(link->unit);
  const std::string title = BookmarkName(name);
  printer().AddHeading(compared->old_name.empty()
                           ? title + ": unchanged"
                           : title + ": renamed from " + compared->old_name + ", unchanged",
                       LineTop(), "");
}

void ListingEngine::NoteFileChange() {
  if (!changes_) return;
  if (changes_->new_file)
    printer().AddHeading("new file", 0, "");
  else if (!changes_->old_name.empty())
    printer().AddHeading("renamed from " + changes_->old_name, 0, "");
}

bool ListingEngine::UnitUnchanged(int unit) const {
  return std::find(unchanged_units_.begin(), unchanged_units_.end(), unit) !=
         unchanged_units_.end();
}

}  // namespace qpl
