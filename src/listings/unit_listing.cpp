// The unit listing: one Pascal unit or include file printed as a styled source
// listing in a print job of its own, then, as the options ask, its summary and its
// form file as further jobs.

#include <string>

#include "app/form1.h"

namespace qpl {

void TForm1::PrintUnit() {
  // UnitList stays: the project listing walks it while it calls this. The other
  // lists go before the load: they hold lines of the unit before, which need
  // not live on beside this one's.
  ConstantList.Clear();
  VariableList.Clear();
  RecordList.Clear();
  TableList.Clear();
  ProcedureList.Clear();

  LoadFile();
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
    PrintSourceLine();
  }

  Gauge1.SetProgress(100);
  ClosePrintJob();
  // The listing's own job ends here; the summary and the form file follow as jobs
  // of their own.
  if (Summary()) PrintSummary();
  if (IncludeDfm()) {
    // A Delphi unit's form is <unit>.DFM; a Lazarus unit's is <unit>.lfm. When
    // neither is there, the message names the .DFM.
    const std::string dfm = ChangeFileExt(State.FileName, ".DFM");
    const std::string lfm = ChangeFileExt(State.FileName, ".lfm");
    State.FileName = !FileExists(dfm) && FileExists(lfm) ? lfm : dfm;
    State.DisplayName = State.FileName;
    PrintFormFile();
  }
}

void TForm1::PrintSourceLine() {
  BreakPageIfFull();
  LinkLine();
  BeginSourceLine();
  if (Numbered()) PrintLineNumber();
  RenderLine();
  // Truncated: the last line shows (LineCount - 1) * 100 div LineCount, never 100.
  // The loops that call this have at least one line; a caller without any must
  // not divide by zero.
  if (State.LineCount > 0)
    Gauge1.SetProgress(
        static_cast<int>(static_cast<long long>(State.LineIndex) * 100 / State.LineCount));
  AdvanceLine();
}

}  // namespace qpl
