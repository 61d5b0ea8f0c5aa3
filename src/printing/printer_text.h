#pragma once
// The printer text channel: a text file whose writes are drawn on the printer
// canvas at the channel's own cursor.
//
// - Open begins a document and its first page, cursor at (0, 0); Close flushes,
//   ends the page and the document.
// - Characters are buffered (128) and drawn when the buffer fills, at a line feed,
//   or on Flush, in the canvas font of that moment.
// - A run of ordinary characters is drawn at the cursor, which moves right by its
//   width; what does not fit before the right edge continues on a new line.
// - CR ends the run. LF starts a new line: x = 0, y += the line height (the font's
//   character height when it is 0); the line height is 0 at each line start and
//   becomes h + 2 when a run of height h greater than it is drawn; when y is then
//   below the page height less twice the line height, the page ends and the next
//   begins at the top left. FF ends the page. TAB moves to the next stop of
//   eight average character widths; past the right edge it starts a new line.
// A failure of the printer is an EInOutError.

#include <string>
#include <string_view>

#include "printing/canvas.h"

namespace qpl {

class PrinterText {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit PrinterText(Printer& printer) : printer_(printer) {}

  // AssignPrn + Rewrite.
  void Open();
  void Close();
  // Drops the open document without finishing it (a failure ends the command).
  void Abandon();
  bool IsOpen() const { return open_; }

  void Write(std::string_view s);
  void Write(char c);
  // A line end written by the system: CR, LF.
  void WriteLn();
  void Flush();

  int X() const { return x_; }
  int Y() const { return y_; }

 private:
  void Process(std::string_view s);
  void DrawRun(std::string_view run);
  void NewLine();
  void EndPage();
  std::size_t CharLength(std::string_view s, std::size_t i) const;
  // Bytes at the end of the buffer that begin a UTF-8 character not yet complete.
  std::size_t IncompleteTail() const;

  Printer& printer_;
  bool open_ = false;
  std::string buffer_;
  int x_ = 0;
  int y_ = 0;
  int line_height_ = 0;
};

}  // namespace qpl
