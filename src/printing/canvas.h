#pragma once
// The printer and its canvas.
//
// Units: every coordinate and every measurement is in device units of a fixed
// 300 dpi page, origin at the top left corner of the printable page, whatever the
// resolution of the real device. Font sizes are points (10 pt is 42 units high).
// TextOut places the top left corner of the text at (x, y).
//
// The listings draw within kDrawingWidth x kDrawingHeight units of the origin. A
// printer on paper whose printable area is smaller than that (an A4 page with
// margins of more than a few millimetres) draws its pages scaled down to fit the
// area, so that nothing falls where the printer cannot print; its PageWidth and
// PageHeight are then the printable area in the scaled units. A PDF keeps the
// layout as it is on every paper size.
//
// The font (name, size, style) is state of the canvas: it persists between calls,
// from page to page and from document to document, and only the Set* calls change it.
//
// Texts are 8-bit. The canvas decodes them by its encoding: Windows-1252 unless a
// listing of a UTF-8 file sets Utf8, in which case a multi-byte sequence is one
// character and must reach TextOut whole.
//
// Every canvas can write a trace: one line per call, the format of the golden files
// and of qpl-print --trace:
//   font "Times New Roman" 10 bold,italic   (before a drawing call, when the font differs
//                                            from the one last traced)
//   text X,Y "..."        a TextOut
//   rect L,T,R,B          a Rectangle
//   line X1,Y1,X2,Y2 [dashed|bold|bold,dashed]   a Line
//   channel X,Y "..."     a run drawn by the printer text channel
//   begindoc / page N / newpage / enddoc / abort   (from the Printer)
// Bytes outside printable ASCII are written as \xHH, quote and backslash escaped.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace qpl {

// The area the listings draw in, from the origin: the frame's right edge, and
// the footer's last line with its descenders.
inline constexpr int kDrawingWidth = 2400;
inline constexpr int kDrawingHeight = 3127;

using TFontStyles = unsigned;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;

enum class TextEncoding { Windows1252, Utf8 };

// How a Line is drawn: thin or thick, solid or dashed.
enum class LineStyle { kSolid, kDashed, kBold, kBoldDashed };

// The encoding to draw a text that names a host path in (a page header, a
// report's name line): UTF-8 when the text is valid UTF-8 with a character
// beyond ASCII, as the file system spells names, whatever the encoding of the
// file's own text; else otherwise.
TextEncoding HostTextEncoding(std::string_view text, TextEncoding otherwise);

struct Font {
  std::string name = "Times New Roman";
  int size = 10;
  TFontStyles style = 0;
  bool operator==(const Font&) const = default;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Each changes the font only when the value differs from the one it has.
  void SetFontName(std::string_view name) {
    if (font_.name == name) return;
    font_.name.assign(name);
    font_serial_ = NextFontSerial();
  }
  void SetFontSize(int points) {
    if (font_.size == points) return;
    font_.size = points;
    font_serial_ = NextFontSerial();
  }
  void SetFontStyle(TFontStyles style) {
    if (font_.style == style) return;
    font_.style = style;
    font_serial_ = NextFontSerial();
  }
  const Font& GetFont() const { return font_; }
  TFontStyles FontStyle() const { return font_.style; }
  // A number that is new whenever the font changes, on any canvas: two equal
  // serials mean the same font, so what was derived from the font under one
  // serial (its face) holds while the serial stays. Never 0.
  std::uint64_t FontSerial() const { return font_serial_; }

  void SetEncoding(TextEncoding e) { encoding_ = e; }
  TextEncoding Encoding() const { return encoding_; }

  void TextOut(int x, int y, std::string_view s) {
    if (trace_) TracePositioned("text", x, y, s);
    DoTextOut(x, y, s);
  }
  // Text drawn by the printer text channel: the same as TextOut, traced as "channel".
  void ChannelOut(int x, int y, std::string_view s) {
    if (trace_) TracePositioned("channel", x, y, s);
    DoChannelOut(x, y, s);
  }
  void Rectangle(int left, int top, int right, int bottom);
  // A straight line from (x1, y1) to (x2, y2), drawn over what is there.
  void Line(int x1, int y1, int x2, int y2, LineStyle style = LineStyle::kSolid);

  // Width and height of s in the current font.
  virtual int TextWidth(std::string_view s) = 0;
  virtual int TextHeight(std::string_view s) = 0;
  // Average character width of the current font (the text channel's tab stops).
  virtual int AverageCharWidth() = 0;

  void SetTrace(std::ostream* trace) { trace_ = trace; }
  std::ostream* Trace() const { return trace_; }
  // Writes a line to the trace, if any (used by the printer for page events).
  void TraceLine(std::string_view line);

 protected:
  virtual void DoTextOut(int x, int y, std::string_view s) = 0;
  // The text channel's runs: drawn as any text unless a canvas tells them apart.
  virtual void DoChannelOut(int x, int y, std::string_view s) { DoTextOut(x, y, s); }
  virtual void DoRectangle(int left, int top, int right, int bottom) = 0;
  // A canvas that cannot draw lines leaves them out.
  virtual void DoLine(int x1, int y1, int x2, int y2, LineStyle style) {
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    (void)style;
  }
  // Called by the printer when a page starts: the traced font is forgotten so
  // that each page's trace states its font again.
  void ForgetTracedFont() { traced_valid_ = false; }
  friend class Printer;

 private:
  void TraceFont();
  // Traces the font, then what is drawn at x, y: "text 325,156 "b"".
  void TracePositioned(const char* what, int x, int y, std::string_view s);
  static std::uint64_t NextFontSerial();
  Font font_;
  std::uint64_t font_serial_ = NextFontSerial();
  TextEncoding encoding_ = TextEncoding::Windows1252;
  std::ostream* trace_ = nullptr;
  Font traced_;
  bool traced_valid_ = false;
};

// Appends s to out as a quoted trace string.
void AppendQuoted(std::string& out, std::string_view s);
std::string FontTraceLine(const Font& f);

// What a print document is. A printer that writes a file to be read on a screen
// nests its bookmarks by it: a project, under it its units, under a unit its
// summary, its form file and its table reports.
enum class DocumentKind { Project, Unit, Text, Summary, Form, Table };

// The document information of a command's output file.
struct CommandInfo {
  std::string title;    // the chosen file's name: "Demo.dpr"
  std::string subject;  // "Listing of /home/ann/demo/Demo.dpr"
  std::string creator;  // the program's banner
  // When the command ran; none gives the file no dates.
  std::optional<std::time_t> created;
  // The dates are written in UTC rather than in the local time zone.
  bool utc_dates = false;
};

// Pages drawn ahead on another thread, for the printer that made the drafter.
// Opaque but for whether they can be put in the file as they are: a printer
// whose text needs codes given in the order of first use cannot take them.
class DrawnPages {
 public:
  virtual ~DrawnPages() = default;
  virtual std::size_t Count() const = 0;
  virtual bool Usable() const = 0;
};

// Draws the pages of a few documents on a thread of its own, as its printer's
// canvas would draw them, so that the printer takes them ready (PutDrawnPage).
class PageDrafter {
 public:
  virtual ~PageDrafter() = default;
  // Measures as the printer's canvas does; draws into the page begun.
  virtual Canvas& GetCanvas() = 0;
  virtual void StartPage() = 0;
  virtual void EndPage() = 0;
  // The pages drawn since the last call, in order.
  virtual std::unique_ptr<DrawnPages> TakePages() = 0;
};

// A printer prints documents of pages. BeginDoc starts a document and its first
// page; NewPage ends a page and starts the next; EndDoc ends the last page and the
// document. Abort drops the document being printed. EndCommand is called when the
// Print command that used the printer ends: a printer that collects all documents
// of a command in one file (PDF) finishes that file there. When the command
// failed (ok false), the file holds the documents that were finished, without the
// one that was aborted; with none finished, the output stays as it was.
// CancelCommand ends a command whose output must stay exactly as it was (it was
// stopped, or it found its output among its inputs): nothing is kept.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual Canvas& GetCanvas() = 0;
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  // The command ended: ok tells whether it ended well.
  virtual void EndCommand(bool ok) { (void)ok; }
  virtual void CancelCommand() { EndCommand(false); }
  bool Printing() const { return printing_; }

  // Navigation for a file read on a screen: a printer that writes a PDF makes
  // bookmarks, links and document information of these calls; a printer on paper
  // ignores them, as the defaults do. They draw nothing and are not traced.
  // Texts are 8-bit: read as UTF-8 when they are valid UTF-8, else as
  // Windows-1252. Heights are device units on the current page, as TextOut's.
  //
  // The command that is starting: before its first document.
  virtual void DescribeCommand(const CommandInfo& info) { (void)info; }
  // The document just begun (after BeginDoc, before its first drawing).
  virtual void DescribeDocument(DocumentKind kind, std::string_view title) {
    (void)kind;
    (void)title;
  }
  // A heading of the current document at height y of the current page: a
  // bookmark under the document's own. Unless anchor is empty, it also names
  // that place for links.
  virtual void AddHeading(std::string_view title, int y, std::string_view anchor) {
    (void)title;
    (void)y;
    (void)anchor;
  }
  // The number the current page shows (its running page number): the page's
  // label in a viewer.
  virtual void LabelPage(int number) { (void)number; }
  // Names the place at height y of the current page for links.
  virtual void AddAnchor(std::string_view anchor, int y) {
    (void)anchor;
    (void)y;
  }
  // The area of the current page links to the place named anchor, named before
  // or after it in the same command; a link to a name never given leads nowhere
  // and is left out. Of two places of one name, the first counts.
  virtual void AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
    (void)left;
    (void)top;
    (void)right;
    (void)bottom;
    (void)anchor;
  }

  // Whether the printer keeps the files it prints with their documents (a PDF
  // that embeds them); when it does, AttachSource is called for each.
  virtual bool AttachesSources() const { return false; }
  // The file the current document lists, its bytes as they are, named by its
  // path relative to the folder of the command's file (after BeginDoc).
  virtual void AttachSource(std::string_view name, std::string_view bytes) {
    (void)name;
    (void)bytes;
  }

  // A canvas of its own that measures as this printer's canvas does and draws
  // nothing, for a listing laid out on another thread while this printer prints;
  // nullptr when the printer has none, and its listings are laid out where
  // they are printed.
  virtual std::unique_ptr<Canvas> NewMeasuringCanvas() { return nullptr; }
  // A drafter of pages for another thread (whose canvas also measures);
  // nullptr when the printer takes no pages drawn ahead.
  virtual std::unique_ptr<PageDrafter> NewPageDrafter() { return nullptr; }
  // A drafter as NewPageDrafter's whose pages may also hold UTF-8 text, whose
  // codes are given in the order of first use: it starts each batch of pages
  // from the codes this printer has given so far, and TakesDrawnPages tells
  // whether its pages can still be put as they are; nullptr as above.
  virtual std::unique_ptr<PageDrafter> NewOrderedCodesDrafter() { return nullptr; }
  // Whether the pages drawn ahead, all of them, come out as this printer would
  // draw them itself when it puts them next: they are usable, and their codes
  // given in order of first use follow the ones it has given. Else they are
  // drawn on it again. Called for every batch drawn ahead, in order.
  virtual bool TakesDrawnPages(DrawnPages& pages) { return pages.Usable(); }
  // The page being printed is page index of pages, drawn ahead by a drafter of
  // this printer; nothing else is drawn on it.
  virtual void PutDrawnPage(DrawnPages& pages, std::size_t index) {
    (void)pages;
    (void)index;
  }

  // Size of the printable page in device units.
  virtual int PageWidth() const = 0;
  virtual int PageHeight() const = 0;

 protected:
  virtual void DoBeginDoc() = 0;
  virtual void DoNewPage() = 0;
  virtual void DoEndDoc() = 0;
  virtual void DoAbort() = 0;
  // Whether BeginDoc, NewPage, EndDoc and Abort write their lines to the canvas's
  // trace. A printer that hands them on to the printer whose canvas it shares
  // answers false, so that each event is traced once, by that printer.
  virtual bool TracesPageEvents() const { return true; }

 private:
  void TracePageEvent(std::string_view line);
  void StartPageTrace();
  bool printing_ = false;
  int page_ = 0;
};

}  // namespace qpl
