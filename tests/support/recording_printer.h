#pragma once
// A printer with fixed, simple metrics that draws nothing and records a trace of
// every call (the format of platform/canvas.h), so that tests can assert
// coordinates, fonts and styles exactly.
//
// Metrics: a character is (size * 2) units wide, one more in bold; a text is
// (size * 4 + 2) units high (10 pt: 20 wide, 42 high; 8 pt: 16 wide, 34 high).
// The page is 2400 x 3150 units.

#include <sstream>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace qpl::test {

class RecordingCanvas : public Canvas {
 public:
  int TextWidth(std::string_view s) override;
  int TextHeight(std::string_view s) override;
  int AverageCharWidth() override;
  // When >= 0, the next TextWidth calls answer this (header centring cases).
  int forced_width = -1;

 protected:
  void DoTextOut(int, int, std::string_view) override {}
  void DoRectangle(int, int, int, int) override {}
};

class RecordingPrinter : public Printer {
 public:
  RecordingPrinter();
  Canvas& GetCanvas() override { return canvas_; }
  RecordingCanvas& canvas() { return canvas_; }
  int PageWidth() const override { return page_width; }
  int PageHeight() const override { return page_height; }
  void EndCommand(bool ok) override { commands.push_back(ok); }

  std::string trace() const { return out_.str(); }
  std::vector<std::string> lines() const;
  void ClearTrace() { out_.str(""); }
  // Lines of the trace that start with prefix.
  std::vector<std::string> Grep(std::string_view prefix) const;

  int page_width = 2400;
  int page_height = 3150;
  int documents = 0;
  int aborted = 0;
  std::vector<bool> commands;
  // When set, the next BeginDoc fails as a printer that cannot be reached does.
  bool fail_begin = false;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override {}
  void DoEndDoc() override {}
  void DoAbort() override { ++aborted; }

 private:
  RecordingCanvas canvas_;
  std::ostringstream out_;
};

}  // namespace qpl::test
