// The project listing: the project file printed as source, collecting on the way
// the unit names it quotes, then every named unit that exists printed with the
// unit listing, in the order the project names them.
//
// The names come from a line test, not from reading the uses clause: a line that
// holds IN and two single quotes gives the text between the first two quotes. So
// quoted text that is no file name (a title, a caption) is collected too; it leads
// to no file and is passed over in the walk.

#include <string>
#include <string_view>

#include "app/form1.h"

namespace qpl {

void TForm1::ExtractUnitName() {
  const std::string& line = LineBuffer[State.LineIndex];
  // A "(*" anywhere takes the whole line out, also behind the name; a brace
  // comment does not.
  if (line.find("(*") != std::string::npos) return;
  if (UpperCase(line).find("IN") == std::string::npos) return;
  const std::size_t open = line.find('\'');
  if (open == std::string::npos) return;
  const std::size_t close = line.find('\'', open + 1);
  if (close == std::string::npos) return;
  UnitList.Add(std::string_view(line).substr(open + 1, close - open - 1));
}

void TForm1::PrintProject() {
  LoadFile();
  OpenPrintJob();
  PrintPageHeader();
  State.InString = false;

  const int count = State.LineCount;
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
    ExtractUnitName();
    PrintSourceLine();
  }
  Gauge1.SetProgress(100);
  ClosePrintJob();

  // The unit listings leave UnitList as it is, and never walk a project's units
  // themselves: a project that names itself, or units that name each other, are
  // printed once per naming and the walk ends.
  const int units = UnitList.Count();
  for (State.UnitIndex = 0; State.UnitIndex < units; ++State.UnitIndex) {
    State.FileName = UnitList[State.UnitIndex];
    // Names are used as the project writes them: Windows paths relative to the
    // project's folder, which the file chooser made current. FileExists resolves
    // backslashes and letter case the way the project's home system did.
    if (!FileExists(State.FileName)) continue;
    State.DisplayName = State.FileName;
    PrintUnit();
  }
}

}  // namespace qpl
