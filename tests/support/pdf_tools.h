#pragma once
// Running the built programs and reading back the PDFs they write, with poppler's
// command line tools (pdfinfo, pdffonts, pdftotext -bbox-layout).

#include <map>
#include <string>
#include <vector>

namespace qpl::test {

struct RunResult {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

// What a run gets besides its arguments.
struct RunInput {
  std::string stdin_data;        // what the program reads on standard input
  std::vector<std::string> env;  // NAME=VALUE set (or replaced) in its environment
};

// Runs program with args in the folder cwd, stdin from /dev/null (or the
// input's data), and collects what it writes.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const RunInput& input = {});

// The built qpl-print.
RunResult RunQplPrint(const std::vector<std::string>& args, const std::string& cwd,
                      const RunInput& input = {});

struct PdfWord {
  int page = 0;  // from 1
  // The word's box in device units of the 300 dpi page (poppler gives points).
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

// The words of every page, in the order pdftotext reads them.
std::vector<PdfWord> PdfWords(const std::string& pdf);
// The words of one page joined by single blanks, line by line.
std::vector<std::string> PdfLines(const std::string& pdf, int page);
// pdfinfo's fields ("Pages", "Page size", ...).
std::map<std::string, std::string> PdfInfo(const std::string& pdf);
// The names of the fonts the PDF uses, without a subset prefix.
std::vector<std::string> PdfFonts(const std::string& pdf);

// Read back with qpdf --json (and jq to walk it):
// the bookmarks, depth first, one line each: "DEPTH PAGE TOP TITLE" (the page of
// the destination from 1, its top in points: "1 2 269.36 procedure Run;");
std::vector<std::string> PdfOutline(const std::string& pdf);
// the link annotations, page by page: "PAGE [RECT] border [BORDER] -> PAGE TOP";
std::vector<std::string> PdfLinks(const std::string& pdf);
// the page label of every page ("1", "2", ...), and the catalog's /PageMode.
std::vector<std::string> PdfPageLabels(const std::string& pdf);
std::string PdfPageMode(const std::string& pdf);
// The places where the PDF's text shows a font's missing glyph (glyph 0), one
// line each ("object 12: CID 4710 shows glyph 0"), read from qpdf's uncompressed
// form of the file: every CID a CID font gives a width for, through its
// CIDToGIDMap, and every code of an embedded encoding CMap.
std::vector<std::string> GlyphZeroUses(const std::string& pdf);
// qpdf --check: "" when it finds nothing wrong, else what it says.
std::string QpdfProblems(const std::string& pdf);

}  // namespace qpl::test
