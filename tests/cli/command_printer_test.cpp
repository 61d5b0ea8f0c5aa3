#include "cli/command_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_printer.h"

namespace qpl::test {
namespace {

using cli::CommandPrinter;
using cli::PageRange;

// One file's Print command on printer: documents of the given numbers of pages,
// each page numbered by its header as the listings number it (running goes on
// from file to file) and showing "<file>.<document>.<page>" with a heading and a
// link on it.
void PrintFile(Printer& printer, const std::string& file, const std::vector<int>& documents,
               int& running) {
  printer.DescribeCommand({file, "Listing of " + file, "QPL", 1700000000});
  for (std::size_t d = 0; d < documents.size(); ++d) {
    const std::string document = file + "." + std::to_string(d + 1);
    printer.BeginDoc();
    printer.DescribeDocument(DocumentKind::Unit, document);
    for (int page = 1; page <= documents[d]; ++page) {
      if (page > 1) printer.NewPage();
      printer.LabelPage(++running);
      const std::string name = document + "." + std::to_string(page);
      printer.GetCanvas().TextOut(100, 200, name);
      printer.AddHeading(name, 200, "place " + std::to_string(page));
      printer.AddLink(100, 200, 300, 240, "place 1");
    }
    printer.EndDoc();
  }
  printer.EndCommand(true);
}

// Two files of one command: "a", a document of 3 pages (running pages 1-3) and
// one of 1 (page 4); "b", a document of 2 (pages 5-6).
void PrintCommand(CommandPrinter& printer) {
  int running = 0;
  PrintFile(printer, "a", {3, 1}, running);
  PrintFile(printer, "b", {2}, running);
  printer.Finish(true);
}

TEST(CommandPrinter, LetsOnlyTheSelectedRunningPagesReachThePrinterAcrossFiles) {
  struct Case {
    const char* what;
    std::vector<PageRange> pages;
    // The page events and drawings that reach the real printer.
    std::vector<std::string> trace;
  } cases[] = {
      {"every page",
       {},
       {"begindoc",
        "page 1",
        "text 100,200 \"a.1.1\"",
        "newpage",
        "page 2",
        "text 100,200 \"a.1.2\"",
        "newpage",
        "page 3",
        "text 100,200 \"a.1.3\"",
        "enddoc",
        "begindoc",
        "page 1",
        "text 100,200 \"a.2.1\"",
        "enddoc",
        "begindoc",
        "page 1",
        "text 100,200 \"b.1.1\"",
        "newpage",
        "page 2",
        "text 100,200 \"b.1.2\"",
        "enddoc"}},
      // A document whose first page is left out begins on its first page that is
      // printed; one with no page selected never begins.
      {"pages 2-3 and 6",
       {{2, 3}, {6, 6}},
       {"begindoc", "page 1", "text 100,200 \"a.1.2\"", "newpage", "page 2",
        "text 100,200 \"a.1.3\"", "enddoc", "begindoc", "page 1", "text 100,200 \"b.1.2\"",
        "enddoc"}},
      // The running pages go on from file to file: page 5 is the second file's first.
      {"page 5 on",
       {{5, 0}},
       {"begindoc", "page 1", "text 100,200 \"b.1.1\"", "newpage", "page 2",
        "text 100,200 \"b.1.2\"", "enddoc"}},
      {"a page beyond the command", {{7, 9}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPrinter target;
    CommandPrinter printer(target, c.pages);
    PrintCommand(printer);
    std::vector<std::string> trace;
    for (const std::string& line : target.lines())
      if (line.rfind("font ", 0) != 0) trace.push_back(line);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(printer.PagesLaidOut(), 6);
    EXPECT_EQ(printer.PagesPrinted(), static_cast<int>(target.Grep("text ").size()));
    // The real printer's command ends once, when the whole command does.
    EXPECT_EQ(target.commands, std::vector<bool>{true});
  }
}

TEST(CommandPrinter, PassesTheNavigationOfThePrintedPagesOnWithEachFilesPlacesApart) {
  RecordingPrinter target;
  CommandPrinter printer(target, {{3, 5}});
  PrintCommand(printer);
  // The first file describes the command; a document is described on its first
  // printed page; headings and links of the pages left out are left out too.
  EXPECT_EQ(target.navigation, (std::vector<std::string>{
                                   "command \"a\" \"Listing of a\" \"QPL\" 1700000000",
                                   "document 1 unit \"a.1\"",
                                   "heading 1/1 200 \"a.1.3\" \"file 1: place 3\"",
                                   "link 1/1 100,200,300,240 \"file 1: place 1\"",
                                   "document 2 unit \"a.2\"",
                                   "heading 2/1 200 \"a.2.1\" \"file 1: place 1\"",
                                   "link 2/1 100,200,300,240 \"file 1: place 1\"",
                                   "document 3 unit \"b.1\"",
                                   "heading 3/1 200 \"b.1.1\" \"file 2: place 1\"",
                                   "link 3/1 100,200,300,240 \"file 2: place 1\"",
                               }));
}

TEST(CommandPrinter, MeasuresWithThePrintersCanvasInTheCommandsFontOnEveryPage) {
  RecordingPrinter target;
  CommandPrinter printer(target, {{2, 2}});
  printer.BeginDoc();  // page 1, left out
  printer.LabelPage(1);
  Canvas& canvas = printer.GetCanvas();
  canvas.SetFontSize(8);
  canvas.SetFontStyle(fsBold);
  EXPECT_EQ(canvas.TextWidth("abc"), 3 * 17) << "8 pt bold, though nothing is drawn";
  EXPECT_EQ(canvas.TextHeight("abc"), 34);
  printer.NewPage();  // page 2, printed in the font the command set
  printer.LabelPage(2);
  canvas.TextOut(0, 0, "x");
  printer.EndDoc();
  printer.Finish(true);
  EXPECT_EQ(target.Grep("font "), std::vector<std::string>{"font \"Times New Roman\" 8 bold"});
}

TEST(CommandPrinter, EndsTheRealCommandAsTheWorstOfItsFilesEnded) {
  struct Case {
    const char* what;
    std::vector<int> files;  // per file: 1 ended well, 0 failed, -1 cancelled
    bool finish;
    std::vector<bool> commands;  // the real printer's EndCommand calls
  } cases[] = {
      {"every file well", {1, 1}, true, {true}},
      {"a file failed", {1, 0, 1}, true, {false}},
      {"the command failed after its files", {1, 1}, false, {false}},
      // A cancelled command keeps nothing: its CancelCommand ends it unfinished.
      {"a file cancelled", {1, -1}, true, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPrinter target;
    CommandPrinter printer(target, {});
    for (int file : c.files) {
      if (file < 0)
        printer.CancelCommand();
      else
        printer.EndCommand(file == 1);
    }
    EXPECT_TRUE(target.commands.empty()) << "held until the command ends";
    printer.Finish(c.finish);
    printer.Finish(true);
    EXPECT_EQ(target.commands, c.commands);
  }
}

}  // namespace
}  // namespace qpl::test
