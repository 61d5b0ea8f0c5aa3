#pragma once
// The state that all listing operations share. Everything starts at zero, false or
// the empty text, lives for the whole run and is read and written directly by the
// operations of TForm1.

#include <string>

namespace qpl {

// The values of ListingState::StyleState: what the renderer draws the next
// character in.
enum StyleStateValue : int {
  // Drawn in the style the canvas font has at that moment, which is plain again
  // after it: the character that closes a comment, and a line start outside one.
  kStyleCarry = 0,
  kStyleComment = 1,   // italic, until a closing character
  kStylePlain = 2,     // punctuation, blanks, strings, words that are not reserved
  kStyleReserved = 3,  // bold
};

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
  int CharIndex = 0;
  std::string CurrentWord;
  int StyleState = kStyleCarry;
  bool InString = false;
  bool IsKeyword = false;
  bool AtWordStart = false;
  bool ProcedureLine = false;
  bool InImplementation = false;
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
