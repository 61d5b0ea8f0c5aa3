#pragma once
// A printer that draws nothing, measuring with fixed metrics: the listings' own
// cost without a PDF or a trace behind them. The canvas counts what it was asked
// to draw, so that a benchmark can show its work was not optimised away.

#include <string_view>

#include "printing/canvas.h"

namespace qpl::test {

class NullCanvas : public Canvas {
 public:
  int TextWidth(std::string_view s) override { return static_cast<int>(s.size()) * 20; }
  int TextHeight(std::string_view) override { return 42; }
  int AverageCharWidth() override { return 20; }
  long long drawn = 0;

 protected:
  void DoTextOut(int, int, std::string_view s) override {
    drawn += static_cast<long long>(s.size());
  }
  void DoRectangle(int, int, int, int) override { ++drawn; }
};

class NullPrinter : public Printer {
 public:
  Canvas& GetCanvas() override { return canvas; }
  int PageWidth() const override { return 2480; }
  int PageHeight() const override { return 3508; }
  NullCanvas canvas;

 protected:
  void DoBeginDoc() override {}
  void DoNewPage() override {}
  void DoEndDoc() override {}
  void DoAbort() override {}
};

}  // namespace qpl::test
