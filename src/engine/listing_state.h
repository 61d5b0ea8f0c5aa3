#pragma once
// The state that all listing operations share. Everything starts at zero, false or
// the empty text, lives for the whole run and is read and written directly by the
// operations of TForm1.

#include <string>

#include "engine/pascal_style.h"

namespace qpl {

struct ListingState {
  std::string FileName;
  std::string DisplayName;
  std::string FileDateText;
  int LineCount = 0;
  int PageCount = 0;
  int UnitPage = 0;
  int RunningPage = 0;
  int LinesPerPage = 0;
  int LineOnPage = 0;
  int LineIndex = 0;
  int PenY = 0;
  int PenAdvance = 0;
  // The styling step's state, which runs on from line to line (and, for the
  // classic machine's style state, from listing to listing).
  pascal::LineState Style;
  // The classic machine in channel mode: the rest of the line is underlined.
  bool ProcedureLine = false;
  std::string Extension;
  int NameLength = 0;
  int UnitIndex = 0;
  int TableIndex = 0;
  bool ConversionOk = false;
  bool PrintEnabled = false;
  std::string TempFileName;
  std::string FormFileName;
  bool InConstBlock = false;
  bool InRecord = false;
  bool InVarBlock = false;
  // The declaration scan of today's syntax: the parentheses open at the line's
  // end, the records open, whether the line before held an "=".
  int ScanParens = 0;
  int RecordDepth = 0;
  bool EqualsBefore = false;
  // The file in the line buffer is valid UTF-8 holding bytes of 128 and above: the
  // canvas draws its text as UTF-8 instead of Windows-1252.
  bool Utf8Text = false;
};

// Layout of the page, in device units of the 300 dpi page.
inline constexpr int PageLines = 57;
inline constexpr int LinePitch = 52;
inline constexpr int BodyLeft = 325;
inline constexpr int NumberRight = 285;
inline constexpr int HeaderY = 25;
inline constexpr int HeaderLeft = 300;
inline constexpr int HeaderSpan = 2100;
inline constexpr int FooterRight = 2380;
inline constexpr int FooterY = 3080;
struct FrameRect {
  int left, top, right, bottom;
};
inline constexpr FrameRect PageFrame{300, 75, 2400, 3075};

// The program's banner, in every page footer and as the creator of a PDF.
inline constexpr const char* Banner = "QPL 32bit Version 1.0";

}  // namespace qpl
