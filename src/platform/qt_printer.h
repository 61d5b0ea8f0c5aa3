#pragma once
// The real printer: Qt's PDF writer (all documents of a command in one file) or a
// CUPS printer (one job per document). The programs write their PDF files with
// PdfPrinter (pdf_printer.h), which draws with QtCanvas's measurements and is
// many times faster; ToPdf stays as the reference it is compared with.
// QtGui and QtPrintSupport only, no widgets;
// a QGuiApplication must exist before the first document or measurement.
//
// Units are those of canvas.h: device units of a fixed 300 dpi page whatever the
// device's own resolution (the painter is scaled when a device will not take
// 300 dpi); the origin is the corner of the paper (full page). Font sizes are
// points at 300 dpi: a font of p points has an em of round(p * 300 / 72) units
// (10 pt: 42). TextHeight is the font's cell, ascent plus descent, as the classic
// canvas measures it (10 pt Times New Roman: 46).
//
// Families are pinned to files so that metrics never depend on which other fonts
// are installed: "Times New Roman" is Liberation Serif, "Arial" Liberation Sans,
// "Courier" (and "Courier New") Liberation Mono, any other name Liberation Serif.
//
// Widths are integer advances, one per character: a byte decoded as Windows-1252,
// or, when the canvas's encoding is Utf8, a whole UTF-8 sequence. TextWidth is the
// sum of the advances and TextOut places each character at its own x, so what is
// measured is what is drawn. Consecutive TextOut calls are collected and painted
// as one glyph run per font; the run is painted before a rectangle (whose white
// fill covers what was drawn before it), a font change, a new page and the end of
// a document.
//
// Failures (the output file cannot be created or written, the device refuses to
// start, no printer) are EInOutError with the reason.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"

class QPainter;
class QRawFont;

namespace qpl {

enum class PaperSize { A4, Letter };

// Width and height of the paper in device units (A4: 2480 x 3508, Letter: 2550 x 3300).
int PaperWidth(PaperSize paper);
int PaperHeight(PaperSize paper);

// The face of a canvas font as a canvas that writes its own output (the PDF
// file printer) needs it, so that it draws exactly what QtCanvas measures.
struct QtFaceInfo {
  const QRawFont* raw = nullptr;
  std::string path;             // the TrueType file
  std::string postscript_name;  // "LiberationSerif-Bold"; "LiberationSerif" for Regular
  int pixels = 0;               // the em in device units
  int ascent = 0;               // TextOut's y plus the ascent is the baseline
  double underline_position = 0, line_thickness = 1;  // below the baseline
};

// One character of a text as the canvas reads it: its glyph, its integer
// advance and the character it stands for.
struct QtShapedChar {
  std::uint32_t glyph = 0;
  int advance = 0;
  char32_t code_point = 0;
};

class QtCanvas : public Canvas {
 public:
  QtCanvas();
  ~QtCanvas() override;
  QtCanvas(const QtCanvas&) = delete;
  QtCanvas& operator=(const QtCanvas&) = delete;

  int TextWidth(std::string_view s) override;
  int TextHeight(std::string_view s) override;
  int AverageCharWidth() override;

  // Paints on this painter from now on; nullptr measures only and draws nothing.
  // What was collected for the previous painter is painted first.
  void Attach(QPainter* painter);
  // Paints what has been collected.
  void Flush();
  // Drops what has been collected without painting it.
  void Discard();

 protected:
  void DoTextOut(int x, int y, std::string_view s) override;
  void DoRectangle(int left, int top, int right, int bottom) override;

  // The face of the current font; the reference stays valid as long as the canvas.
  const QtFaceInfo& CurrentFace();
  // Appends the characters of s in the current font and encoding to out.
  void Shape(std::string_view s, std::vector<QtShapedChar>& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class QtPrinter : public Printer {
 public:
  // Every document of a command into one PDF file at path. The file is written
  // under a temporary name next to it and takes the name only when the command
  // ends well; a command that began no document writes no file.
  static std::unique_ptr<QtPrinter> ToPdf(const std::string& path, PaperSize paper);
  // A CUPS printer by name, empty for the default printer; one job per document.
  static std::unique_ptr<QtPrinter> ToCups(const std::string& printer_name, PaperSize paper);

  ~QtPrinter() override;
  QtPrinter(const QtPrinter&) = delete;
  QtPrinter& operator=(const QtPrinter&) = delete;

  Canvas& GetCanvas() override { return canvas_; }
  QtCanvas& canvas() { return canvas_; }
  int PageWidth() const override { return PaperWidth(paper_); }
  int PageHeight() const override { return PaperHeight(paper_); }
  void EndCommand(bool ok) override;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override;
  void DoEndDoc() override;
  void DoAbort() override;

 private:
  struct Device;
  QtPrinter(bool to_pdf, std::string target, PaperSize paper);
  void BeginPdf();
  void BeginCups();
  void StartPainting();
  void DropAll();

  const bool to_pdf_;
  const std::string target_;
  const PaperSize paper_;
  QtCanvas canvas_;
  std::unique_ptr<Device> device_;
  // The command's PDF lost a document: it must not take the output name.
  bool aborted_ = false;
};

}  // namespace qpl
