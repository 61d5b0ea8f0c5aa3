// The unit listing: one Pascal unit or include file printed as a styled source
// listing in a print job of its own, then, as the options ask, its summary and its
// form file as further jobs.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/runtime.h"
#include "listings/listings.h"

namespace qpl {
namespace {

bool HasByteBeyondAscii(std::string_view s) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    any |= w;
  }
  for (; i < s.size(); ++i) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x8080808080808080ULL) != 0;
}

}  // namespace

void Listings::BeginCommand(const std::string& file, const std::string& shown_as,
                            int first_running_page) {
  ListingEngine::BeginCommand(file, shown_as, first_running_page);
  project_index_.reset();
  form_unit_.clear();
  in_unit_walk_ = false;
}

void Listings::PrintUnit() {
  // The summary shows under a name of its own: the form is the unit's.
  const std::string unit_name = State.DisplayName;
  // UnitList stays: the project listing walks it while it calls this. The other
  // lists go before the load: they hold lines of the unit before, which need
  // not live on beside this one's.
  ConstantList.Clear();
  VariableList.Clear();
  RecordList.Clear();
  TableList.Clear();
  ProcedureList.Clear();

  // A long unit is read twice rather than held whole, the second time as it is
  // printed; compared with its old version, it is held whole.
  FileTrace trace;
  bool streamed = false;
  wraps_counted_ = false;
  if (services().changes)
    LoadFile();
  else
    streamed = !CountUnitFile(trace);
  CompareWithOld(services().changes_only);
  OpenPrintJob();
  DescribeDocument(DocumentKind::Unit);
  PrintPageHeader();

  State.Style.in_string = false;
  State.InRecord = false;
  State.InVarBlock = false;
  State.InConstBlock = false;
  State.ScanParens = 0;
  State.RecordDepth = 0;
  State.EqualsBefore = false;

  const bool utf8 = State.Utf8Text;
  const std::function<void(std::string_view)> add = [this, utf8](std::string_view line) {
    // The reader counted UTF-8 characters; in Windows-1252 text a byte is one.
    LineBuffer.Add(utf8 ? line : line.substr(0, std::min(line.size(), TStrings::kReadLimit)));
  };
  std::unique_ptr<LineFile> file;
  if (streamed) {
    LineBuffer.Clear();
    LineBuffer.Stream();
    file = std::make_unique<LineFile>(State.FileName, TStrings::kReadLimit, add, &trace);
  }

  const int count = State.LineCount;
  // A long unit's pages may be laid out on the workers; those it leaves are
  // printed here.
  State.LineIndex = 0;
  if (PrintUnitPagesAhead(file.get())) State.LineIndex = count;
  for (; State.LineIndex < count; ++State.LineIndex) {
    if (file) ReadUnitLinesAhead(*file);
    // The summary's material is gathered on the way, before the line is printed.
    ScanDeclarations();
    if (LinePrinted(State.LineIndex)) PrintSourceLine();
  }
  if (file) {
    // To its end, so that a file changed meanwhile is found.
    while (file->ReadChunk()) {
    }
    // What is left of the window is no use to anyone.
    LineBuffer.Clear();
  }
  // Lines removed after the last one.
  if (printed_lines_.empty()) PrintRemovedLines();

  sink().ShowProgress(100);
  ClosePrintJob();
  // The listing's own job ends here; the summary and the form file follow as jobs
  // of their own.
  if (Summary()) PrintSummary();
  if (IncludeDfm()) {
    // A Delphi unit's form is <unit>.DFM, a Lazarus unit's <unit>.lfm, a
    // FireMonkey unit's <unit>.fmx, each in any letter case. When none is there,
    // the message names the .DFM.
    const std::string dfm = ChangeFileExt(State.FileName, ".DFM");
    State.FileName = dfm;
    if (!FileExists(dfm)) {
      for (const char* ext : {".lfm", ".fmx"}) {
        const std::string other = ChangeFileExt(dfm, ext);
        if (FileExists(other)) {
          State.FileName = other;
          break;
        }
      }
    }
    form_unit_ = unit_name;
    State.DisplayName = State.FileName;
    PrintFormFile();
    form_unit_.clear();
  }
}

bool Listings::CountUnitFile(FileTrace& trace) {
  wrapped_lines_.clear();
  wraps_counted_ = false;
  // Lines the command has read already are held, as a short unit's are.
  if (LoadLinesReadAhead()) return true;
  // In boxed mode a wrapped line takes several printed lines. The encoding is
  // known only at the end: a line with bytes beyond ASCII is counted both ways
  // (in Windows-1252 text, cut at kReadLimit bytes), any other the same either way.
  const bool boxed = Boxed();
  bool hold = false;
  int lines = 0;
  long long extra_1252 = 0;
  long long extra_utf8 = 0;
  const std::function<void(std::string_view)> add = [&](std::string_view line) {
    ++lines;
    if (hold) LineBuffer.Add(line);
    if (!boxed) return;
    const auto note = [&](int extra) {
      if (extra > 0 && line.size() < TStrings::kReadLimit)
        wrapped_lines_.emplace_back(lines - 1, extra);
    };
    if (!HasByteBeyondAscii(line)) {
      const int extra = PrintedLines(line, TextEncoding::Windows1252) - 1;
      note(extra);
      extra_1252 += extra;
      extra_utf8 += extra;
      return;
    }
    const int extra = PrintedLines(line.substr(0, std::min(line.size(), TStrings::kReadLimit)),
                                   TextEncoding::Windows1252) -
                      1;
    note(extra);
    extra_1252 += extra;
    extra_utf8 += PrintedLines(line, TextEncoding::Utf8) - 1;
  };
  LineFile file(State.FileName, TStrings::kReadLimit, add);
  const std::uint64_t size = file.Size();
  hold = size < stream_from_bytes_;
  // The gauge then starts again from 0 with the listing.
  int shown = -1;
  while (file.ReadChunk()) {
    if (size < kLoadGaugeBytes) continue;
    const int percent =
        static_cast<int>(std::min<std::uint64_t>(file.BytesRead(), size) * 100 / size);
    if (percent == shown) continue;
    shown = percent;
    sink().ShowProgress(percent);
    ProcessMessages();
  }
  trace = file.Trace();
  State.Utf8Text = file.Result().utf8;
  // The reader counted UTF-8 characters; in Windows-1252 text a byte is one.
  if (hold && !State.Utf8Text) LineBuffer.TrimToBytes();
  auto age = FileAge(State.FileName);
  State.FileDateText = age ? FileDateText(*age) : std::string();
  wraps_counted_ = boxed;
  State.LineCount = lines;
  SetPageCount(static_cast<int>(lines + (State.Utf8Text ? extra_utf8 : extra_1252)));
  StartCountedListing();
  return hold;
}

void Listings::ReadUnitLinesAhead(LineFile& file) {
  // A routine heading takes in up to three lines below it; the declarations'
  // scan looks at the line before.
  const int wanted = State.LineIndex + 4;
  if (LineBuffer.Count() >= wanted) return;
  LineBuffer.ReleaseBefore(State.LineIndex - 1);
  while (LineBuffer.Count() < wanted && file.ReadChunk()) {
  }
}

void Listings::PrintSourceLine() {
  PrintRemovedLines();
  BreakPageIfFull();
  LinkLine();
  NoteUnchangedUnit();
  BeginSourceLine();
  if (Numbered()) PrintLineNumber();
  MarkChangedLine();
  RenderLine();
  // Truncated: the last line shows (LineCount - 1) * 100 div LineCount, never 100.
  // The loops that call this have at least one line; a caller without any must
  // not divide by zero.
  if (State.LineCount > 0)
    sink().ShowProgress(
        static_cast<int>(static_cast<long long>(State.LineIndex) * 100 / State.LineCount));
  AdvanceLine();
}

}  // namespace qpl
