// Drawing listing pages into a PDF: the Qt canvas (characters collected into one
// glyph run per font) against one QPainter::drawText per character, the way a
// renderer that places every character at its own x would otherwise draw.
// Each iteration is one page of 57 lines of 80 characters, drawn character by
// character; the items are characters.
#include <benchmark/benchmark.h>

#include <QtCore/QBuffer>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt_printer.h"

namespace {

constexpr int kLines = 57, kColumns = 80;

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qt_canvas_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
}

const std::string& Line() {
  static const std::string line = [] {
    std::string s = "  Result := Compute(Value, Count) + Offset; { the listing's usual text }";
    s.resize(kColumns, ' ');
    return s;
  }();
  return line;
}

// A PDF writer on memory, at the canvas's 300 dpi.
struct MemoryPdf {
  QBuffer buffer;
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
  MemoryPdf() {
    buffer.open(QIODevice::WriteOnly);
    writer = std::make_unique<QPdfWriter>(&buffer);
    writer->setResolution(300);
    painter.begin(writer.get());
  }
  ~MemoryPdf() { painter.end(); }
};

void BM_CanvasGlyphRuns(benchmark::State& state) {
  EnsureApplication();
  MemoryPdf pdf;
  qpl::QtCanvas canvas;
  canvas.Attach(&pdf.painter);
  const std::string& line = Line();
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      int x = 325;
      for (char c : line) {
        const std::string_view ch(&c, 1);
        canvas.TextOut(x, 98 + 52 * l, ch);
        x += canvas.TextWidth(ch);
      }
    }
    canvas.Flush();
    pdf.writer->newPage();
  }
  canvas.Attach(nullptr);
  state.SetItemsProcessed(state.iterations() * kLines * kColumns);
}
BENCHMARK(BM_CanvasGlyphRuns)->Unit(benchmark::kMillisecond);

void BM_DrawTextPerCharacter(benchmark::State& state) {
  EnsureApplication();
  QFontDatabase::addApplicationFont(
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
  MemoryPdf pdf;
  QFont font("Liberation Serif");
  font.setPixelSize(42);
  pdf.painter.setFont(font);
  qpl::QtCanvas canvas;  // for the same integer advances
  const std::string& line = Line();
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      int x = 325;
      for (char c : line) {
        pdf.painter.drawText(x, 98 + 52 * l + 37, QString(QChar(static_cast<unsigned char>(c))));
        x += canvas.TextWidth(std::string_view(&c, 1));
      }
    }
    pdf.writer->newPage();
  }
  state.SetItemsProcessed(state.iterations() * kLines * kColumns);
}
BENCHMARK(BM_DrawTextPerCharacter)->Unit(benchmark::kMillisecond);

}  // namespace
