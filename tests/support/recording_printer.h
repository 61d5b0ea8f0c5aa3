#pragma once
// A printer with fixed, simple metrics that draws nothing and records a trace of
// every call (the format of printing/canvas.h), so that tests can assert
// coordinates, fonts and styles exactly.
//
// Metrics: a character is (size * 2) units wide, one more in bold; a text is
// (size * 4 + 2) units high (10 pt: 20 wide, 42 high; 8 pt: 16 wide, 34 high).
// The page is 2400 x 3150 units.
//
// The navigation calls (bookmarks, links, document information) are not traced:
// they go to navigation, one line each, placed by document and page of it
// (from 1):
//   command "Demo.dpr" "Listing of /tmp/Demo.dpr" "QPL 32bit Version 1.0" 1600000000
//   document 2 unit "Tools.pas"
//   heading 2/1 156 "procedure Run;" "listing 1 line 12"     (y, title, anchor)
//   anchor 2/1 0 "unit 0"
//   link 1/1 300,156,2400,208 "unit 0"

#include <sstream>
#include <string>
#include <vector>

#include "printing/canvas.h"

namespace qpl::test {

class RecordingCanvas : public Canvas {
 public:
  int TextWidth(std::string_view s) override;
  int TextHeight(std::string_view s) override;
  int AverageCharWidth() override;
  // When >= 0, the next TextWidth calls answer this (header centring cases).
  int forced_width = -1;
  // Added to a text's width for each "AV" it holds, as a face that kerns the pair.
  int kerning = 0;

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
  void DescribeCommand(const CommandInfo& info) override;
  void DescribeDocument(DocumentKind kind, std::string_view title) override;
  void AddHeading(std::string_view title, int y, std::string_view anchor) override;
  void AddAnchor(std::string_view anchor, int y) override;
  void LabelPage(int number) override { labels.push_back(Place() + " " + std::to_string(number)); }
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override;
  // The navigation lines that start with prefix.
  std::vector<std::string> Navigation(std::string_view prefix) const;
  // Where the n-th (from 0) text or channel run that starts with s was drawn, as
  // navigation places it: "2/1 156" (document/page, y); "" when there is none.
  std::string DrawnAt(std::string_view s, int n = 0) const;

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
  std::vector<std::string> navigation;
  // The page labels, apart from the rest of the navigation: "2/1 7".
  std::vector<std::string> labels;
  // When set, the next BeginDoc fails as a printer that cannot be reached does.
  bool fail_begin = false;

 protected:
  void DoBeginDoc() override;
  void DoNewPage() override { ++page_; }
  void DoEndDoc() override {}
  void DoAbort() override { ++aborted; }

 private:
  std::string Place() const;
  RecordingCanvas canvas_;
  int page_ = 0;
  std::ostringstream out_;
};

}  // namespace qpl::test
