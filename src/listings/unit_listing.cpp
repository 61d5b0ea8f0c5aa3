// The unit listing: one Pascal unit or include file printed as a styled source
// listing in a print job of its own, then, as the options ask, its summary and its
// form file as further jobs.

#include <string>

#include "listings/listings.h"

namespace qpl {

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

  LoadFile();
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

  const int count = State.LineCount;
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
    // The summary's material is gathered on the way, before the line is printed.
    ScanDeclarations();
    if (LinePrinted(State.LineIndex)) PrintSourceLine();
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
