/*
 * Prints through the PDF printer and checks the finished files by reading them back with outside
 * tools: pdftotext, pdffonts, pdftoppm and qpdf. The tests write into temporary folders, so what a
 * command leaves there, an output, an earlier output or a stray temporary file, can be checked as
 * well. A command runs as BeginDoc, drawing on the canvas, EndDoc, possibly more documents, then
 * EndCommand or CancelCommand, and the output is looked at after that last call. Later tests go
 * through the form's Print button or the command line program instead of calling the printer
 * themselves. Drawing and rendering both use 300 units to the inch, so canvas coordinates serve
 * directly as pixel positions.
 */
#include "pdf/pdf_printer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "host/errors.h"
#include "host/utf8.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_writer.h"
#include "support/file_size_limit.h"
#include "support/form_fixture.h"
#include "support/form_services.h"
#include "support/pdf_file_checks.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// Holds no state: the tests make their own folders and printers, so none depends on what another
// left behind.
struct PdfPrinterTest : testing::Test {};

// Given as a function to the shared expectations, which make their own printers and so can run the
// same checks on any kind of Printer.
std::unique_ptr<Printer> MakePdfPrinter(const std::string& path, PaperSize paper) {
  return std::make_unique<PdfPrinter>(path, paper);
}

// Prints one document drawn by draw into a PDF at path, with the PDF file printer.
void PrintPdf(const std::string& path, const std::function<void(Canvas&)>& draw,
              PaperSize paper = PaperSize::A4) {
  // The command is ended before the return, so callers can read the file at path at once. An
  // exception from draw leaves here before EndDoc and EndCommand, and the printer is then dropped
  // in the middle of its command.
  PdfPrinter printer(path, paper);
  printer.BeginDoc();
  draw(printer.GetCanvas());
  printer.EndDoc();
  printer.EndCommand(true);
}

// A page rendered at 300 dpi in grey levels.
struct Render {
  // The pixels lie row by row from the top left, one byte each, 0 for black and 255 for white.
  // Pixel (x, y) is at y * width + x.
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // Anything darker than mid grey counts as ink, so the faint edges of smoothed letters do not.
  // The bounds come first because a negative coordinate would turn into a huge index in the casts
  // below; a point off the page has no ink.
  bool Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] < 128;
  }
  // The right and bottom edges are left out, as in a half-open range: InkIn(0, 0, 2, 1) looks at
  // two pixels. An empty area has no ink.
  bool InkIn(int left, int top, int right, int bottom) const {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (Ink(x, y)) return true;
    return false;
  }
};

// Renders the first page alone. With -singlefile the tool adds no page number to the name, so the
// result is at stem.pgm however many pages the PDF has. A failed run throws, which ends the
// calling test with the tool's own message.
Render RenderPage(const std::string& pdf, const std::string& folder) {
  const std::string stem = folder + "/render";
  RunResult r =
      Run("pdftoppm", {"-r", "300", "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, stem}, "/");
  if (r.status != 0) throw std::runtime_error("pdftoppm failed: " + r.err);
  std::ifstream in(stem + ".pgm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  Render page;
  in >> magic >> page.width >> page.height >> maxval;
  // One whitespace character separates the header from the pixels. Left unread, it would become
  // the first pixel and shift the whole picture by one.
  in.get();
  // The factors are widened before they are multiplied. An A4 page at 300 dpi is about 2480 by
  // 3508 pixels, some 8.7 million bytes.
  page.pixels.resize(static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height));
  in.read(reinterpret_cast<char*>(page.pixels.data()),
          static_cast<std::streamsize>(page.pixels.size()));
  fs::remove(stem + ".pgm");
  return page;
}

// Uses five faces in all: serif regular, bold and italic, mono regular, and sans bold italic.
// Underlining adds no face. FontDictionariesArePackedAndReadBack counts on that number and on the
// first line's text, so a change here has to be followed there.
void DrawSample(Canvas& c) {
  c.SetFontName("Times New Roman");
  c.SetFontSize(10);
  c.SetFontStyle(0);
  c.TextOut(300, 100, "Regular text, with (parens) and \\ back");
  c.SetFontStyle(fsBold);
  c.TextOut(300, 160, "Bold procedure Name;");
  // On the same line further right, tokens each starting where the one before
  // ended, in changing faces.
  int x = 1300;
  for (auto [style, token] : {std::pair<TFontStyles, const char*>{fsBold, "procedure "},
                              {0, "Draw"},
                              {fsItalic, "(Canvas: TCanvas)"},
                              {0, "; { "},
                              {fsBold | fsUnderline, "comment"},
                              {0, " }"}}) {
    // The style has to be set before both calls: the width that places the next token is the width
    // in this token's face, and bold is wider than regular.
    c.SetFontStyle(style);
    c.TextOut(x, 160, token);
    x += c.TextWidth(token);
  }
  c.SetFontStyle(fsItalic | fsUnderline);
  c.TextOut(300, 220, "Italic underlined");
  c.SetFontName("Courier New");
  c.SetFontSize(8);
  c.SetFontStyle(0);
  c.TextOut(300, 280, "mono: x := y + 1;");
  c.Rectangle(250, 330, 1200, 420);
  c.SetFontName("Arial");
  c.SetFontSize(14);
  c.SetFontStyle(fsBold | fsItalic);
  c.TextOut(300, 350, "Inside the box");
}

// The allowance of 4 units is about one point, since 300 / 72 is 4.17. The texts are single words
// that differ, so each case is one entry in the list of words and can be found by its text,
// whatever order the tool lists them in.
TEST_F(PdfPrinterTest, WordsLieAtTheDeviceCoordinatesTheyWereDrawnAt) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  struct Case {
    const char* font;
    int size;
    TFontStyles style;
    int x, y;
    const char* text;
  } cases[] = {
      {"Times New Roman", 10, 0, 300, 75, "alpha"},
      {"Times New Roman", 10, fsBold, 1000, 75, "bravo"},
      {"Arial", 12, fsItalic, 300, 1500, "charlie"},
      {"Courier", 8, fsBold | fsItalic, 2000, 3000, "delta"},
  };
  PrintPdf(out, [&](Canvas& c) {
    for (const Case& k : cases) {
      c.SetFontName(k.font);
      c.SetFontSize(k.size);
      c.SetFontStyle(k.style);
      c.TextOut(k.x, k.y, k.text);
    }
  });
  std::vector<PdfWord> words = PdfWords(out);
  ASSERT_EQ(words.size(), std::size(cases));
  // Serves for measuring alone. No document is begun on it, so its path must not show up in the
  // folder, which the last check of this test confirms while the printer still exists.
  PdfPrinter measure(dir / "unused.pdf", PaperSize::A4);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    auto w = std::find_if(words.begin(), words.end(),
                          [&](const PdfWord& p) { return p.text == k.text; });
    ASSERT_NE(w, words.end());
    Canvas& c = measure.GetCanvas();
    c.SetFontName(k.font);
    c.SetFontSize(k.size);
    c.SetFontStyle(k.style);
    // 1 pt is 300/72 units.
    EXPECT_NEAR(w->x_min, k.x, 4);
    EXPECT_NEAR(w->x_max, k.x + c.TextWidth(k.text), 4);
    // The top of a word as the tool reports it need not be the top of the canvas's cell, so a
    // quarter of the cell is allowed on top of the 4 units: for a cell 46 high that is 15.5.
    EXPECT_NEAR(w->y_min, k.y, 4 + c.TextHeight(k.text) / 4.0);
    EXPECT_GT(w->y_max, k.y + c.TextHeight(k.text) / 2);
  }
  EXPECT_TRUE(FolderEntries(dir.path()) == std::vector<std::string>{"out.pdf"});
}

// Three fonts in four styles and two sizes make 24 lines, from y = 150 to y = 1300. The sizes
// share a face, so twelve names are expected.
TEST_F(PdfPrinterTest, NamesTheLiberationFacesItEmbeds) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  PrintPdf(out, [](Canvas& c) {
    const char* fonts[] = {"Times New Roman", "Arial", "Courier New"};
    const TFontStyles styles[] = {0, fsBold, fsItalic, fsBold | fsItalic};
    int y = 100;
    for (const char* f : fonts)
      for (TFontStyles s : styles)
        for (int size : {8, 10}) {
          c.SetFontName(f);
          c.SetFontSize(size);
          c.SetFontStyle(s);
          c.TextOut(300, y += 50, "Face");
        }
  });
  EXPECT_EQ(PdfFonts(out),
            (std::vector<std::string>{
                "LiberationMono", "LiberationMono-Bold", "LiberationMono-BoldItalic",
                "LiberationMono-Italic", "LiberationSans", "LiberationSans-Bold",
                "LiberationSans-BoldItalic", "LiberationSans-Italic", "LiberationSerif",
                "LiberationSerif-Bold", "LiberationSerif-BoldItalic", "LiberationSerif-Italic"}));
  RunResult r = test::Run("pdffonts", {out}, "/");
  std::istringstream in(r.out);
  std::string line;
  int fonts = 0;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n <= 2) continue;  // the heading and its rule
    std::istringstream columns(line);
    // The type is read as two words because a type such as "CID TrueType" has a blank in it. Read
    // as one, it would push every later column along, and "embedded" would hold the encoding.
    std::string name, type1, type2, encoding, embedded, subset, unicode;
    columns >> name >> type1 >> type2 >> encoding >> embedded >> subset >> unicode;
    ++fonts;
    EXPECT_EQ(embedded, "yes") << line;
    EXPECT_EQ(unicode, "yes") << line;
  }
  // A lower bound, because a face may be listed as more than one font; the names above are what is
  // checked exactly.
  EXPECT_GE(fonts, 12);
}

TEST_F(PdfPrinterTest, TextExtractsAsTheCharactersOfTheCanvasEncoding) {
  struct Case {
    const char* what;
    TextEncoding encoding;
    std::string bytes;
    std::string text;  // UTF-8
  } cases[] = {
      {"ASCII with blanks", TextEncoding::Windows1252, "begin  x := 1;  end", "begin x := 1; end"},
      {"Windows-1252", TextEncoding::Windows1252, "Caf\xE9 \x80 5 \x93quoted\x94 \xDC\xDF",
       "Caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D \xC3\x9C\xC3\x9F"},
      {"UTF-8", TextEncoding::Utf8,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xCE\xA9\xCE\xBC \xD0\x96 \xE2\x82\xAC",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xCE\xA9\xCE\xBC \xD0\x96 \xE2\x82\xAC"},
      {"UTF-8 the faces lack, each its own character", TextEncoding::Utf8,
       "x ä¸­æ â y", "x ä¸­æ â y"},
      {"no-break space and blank share a glyph", TextEncoding::Windows1252,
       "a\xA0"
       "b c",
       "a\xC2\xA0"
       "b c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    const std::string out = dir / "out.pdf";
    PrintPdf(out, [&](Canvas& c) {
      c.SetEncoding(k.encoding);
      c.TextOut(300, 300, k.bytes);
      c.SetEncoding(TextEncoding::Windows1252);
    });
    std::vector<std::string> lines = PdfLines(out, 1);
    ASSERT_EQ(lines.size(), 1u);
    // This case goes by the raw mode, since the layout mode used by the other cases may lose the
    // very blank it is about.
    if (std::string(k.what).starts_with("no-break")) {
      // A blank reads back as a blank, whichever of the two came first. (The
      // layout mode drops a single blank between letters of a line with no
      // wider gap, from whichever writer; the raw mode keeps it.)
      RunResult raw = test::Run("pdftotext", {"-raw", out, "-"}, "/");
      EXPECT_NE(raw.out.find("b c"), std::string::npos) << raw.out;
    } else {
      // The first case draws two blanks in a row and expects one back, so the number of blanks in
      // a run is not what is compared here, just the characters around it.
      EXPECT_EQ(lines[0], k.text);
    }
  }
}

TEST_F(PdfPrinterTest, UnderlineIsOneBarPerRunAndTheRectangleCoversWhatWasBefore) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  int width = 0, baseline = 0;
  PrintPdf(out, [&](Canvas& c) {
    c.SetFontName("Times New Roman");
    c.SetFontSize(10);
    c.SetFontStyle(fsUnderline);
    width = c.TextWidth("under lined");
    c.TextOut(300, 100, "under lined");
    c.SetFontStyle(0);
    // With a cell 46 high this is 100 + 46 - 10 = 136, and the search below covers the rows 136 to
    // 155.
    baseline = 100 + c.TextHeight("x") - 10;  // near the baseline, above the descent
    c.TextOut(600, 500, "covered");
    c.Rectangle(550, 480, 1000, 600);
    c.TextOut(1100, 500, "after");
  });
  const Render page = RenderPage(out, dir.path().string());
  // The bar runs under the blank too, from the first character to the last.
  int bar = -1;
  for (int y = baseline; y < baseline + 20 && bar < 0; ++y) {
    bool whole = true;
    // Stops at the first pixel without ink, so a row counts as the bar when it is dark from end to
    // end. Letters alone cannot pass for it, because the blank between the two words would break
    // the row. Two pixels at either end are left out for smoothed edges.
    for (int x = 302; x < 300 + width - 2 && whole; ++x) whole = page.Ink(x, y);
    if (whole) bar = y;
  }
  EXPECT_GE(bar, 0) << "an unbroken underline below the text";
  // The area is ten pixels inside the rectangle on every side, so that its border does not count
  // as ink.
  EXPECT_FALSE(page.InkIn(560, 490, 990, 590)) << "the white fill covers the text before it";
  EXPECT_TRUE(page.InkIn(1100, 500, 1300, 550)) << "text after the rectangle shows";
  EXPECT_TRUE(page.Ink(550, 540));
  EXPECT_TRUE(page.Ink(999, 540));
  // Right and bottom are exclusive: the rectangle to x = 1000 has its border at 999, and the one
  // to y = 600 at 599. One pixel past the given edge is blank again.
  EXPECT_FALSE(page.Ink(1001, 540));
  EXPECT_TRUE(page.Ink(700, 480));
  EXPECT_TRUE(page.Ink(700, 599));
  EXPECT_FALSE(page.Ink(700, 601));
}

TEST_F(PdfPrinterTest, AllDocumentsOfACommandGoIntoOnePdfThatAppearsAtTheEnd) {
  for (PaperSize paper : {PaperSize::A4, PaperSize::Letter}) {
    auto info = ExpectACommandsDocumentsInOnePdf(MakePdfPrinter, paper);
    // The first nine characters are the size itself, "595 x 842"; what the tool writes after it is
    // left out of the comparison.
    EXPECT_EQ(info["Page size"].substr(0, 9), paper == PaperSize::A4 ? "595 x 842" : "612 x 792");
  }
}

// How a command ends decides what of it the output holds: all its documents
// when it ends well, the finished ones when it fails (never the one in
// progress), nothing when it is cancelled or finished none; the old output then
// stays as it was. No temporary file is left either way.
TEST_F(PdfPrinterTest, TheOutputHoldsTheDocumentsACommandFinished) {
  enum End { kDone, kFailed, kCancelled };
  struct Case {
    const char* what;
    int finished;      // documents begun and ended
    bool in_progress;  // one more begun, then aborted
    End end;
    std::vector<std::string> pages;  // the output's pages; empty: the old output
  } cases[] = {
      {"two documents, ended well", 2, false, kDone, {"doc 1", "doc 2"}},
      {"failed at the third document", 2, true, kFailed, {"doc 1", "doc 2"}},
      {"failed after finishing one", 1, false, kFailed, {"doc 1"}},
      {"failed in its first document", 0, true, kFailed, {}},
      {"aborted its only document, then ended well", 0, true, kDone, {}},
      {"began no document", 0, false, kDone, {}},
      {"cancelled after two documents", 2, false, kCancelled, {}},
      {"cancelled in its third document", 2, true, kCancelled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // An earlier output with text that is no PDF: if it reads back unchanged, the command did not
    // touch it.
    const std::string out = dir.Write("out.pdf", "an earlier listing");
    PdfPrinter printer(out, PaperSize::A4);
    for (int d = 1; d <= c.finished; ++d) {
      printer.BeginDoc();
      printer.GetCanvas().TextOut(300, 300, "doc " + std::to_string(d));
      printer.EndDoc();
    }
    if (c.in_progress) {
      printer.BeginDoc();
      printer.GetCanvas().TextOut(300, 300, "lost");
      // Moves on to a second page, so that Abort has to drop a page already completed as well as
      // the one still open.
      printer.NewPage();
      printer.GetCanvas().TextOut(300, 300, "lost too");
      printer.Abort();
    }
    // EndCommand(false) still delivers the documents that were ended, while CancelCommand drops
    // them too. The document in progress was already aborted by then in every case.
    if (c.end == kCancelled)
      printer.CancelCommand();
    else
      printer.EndCommand(c.end == kDone);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pdf"})
        << "no temporary file is left";
    if (c.pages.empty()) {
      EXPECT_EQ(ReadFileBytes(out), "an earlier listing");
    } else {
      EXPECT_EQ(PdfInfo(out)["Pages"], std::to_string(c.pages.size()));
      for (std::size_t p = 0; p < c.pages.size(); ++p)
        EXPECT_EQ(PdfLines(out, static_cast<int>(p) + 1), std::vector<std::string>{c.pages[p]});
    }

    // The next command of the same printer starts afresh.
    printer.BeginDoc();
    printer.GetCanvas().TextOut(300, 300, "next");
    printer.EndDoc();
    printer.EndCommand(true);
    // One page, even after a command that had finished two documents: nothing of the earlier
    // command is carried over into the new file.
    EXPECT_EQ(PdfInfo(out)["Pages"], "1");
    EXPECT_EQ(PdfLines(out, 1), std::vector<std::string>{"next"});
  }
}

TEST_F(PdfPrinterTest, APrinterDroppedInTheMiddleOfACommandLeavesNoFile) {
  ExpectADroppedPrinterLeavesNoFile(MakePdfPrinter);
}

TEST_F(PdfPrinterTest, AFileThatCannotBeCreatedIsAnInputOutputErrorNamingIt) {
  TempDir dir;
  const std::string out = dir / "no-such-folder/out.pdf";
  PdfPrinter printer(out, PaperSize::A4);
  try {
    // The file is opened as the document begins, so a missing folder is noticed before anything is
    // drawn. The message has to hold both the path and the system's reason.
    printer.BeginDoc();
    ADD_FAILURE() << "a PDF in a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(out), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
  // The failed BeginDoc must not leave the printer thinking a document is open, and ending the
  // command afterwards must not throw.
  EXPECT_FALSE(printer.Printing());
  printer.EndCommand(false);
}

// A write that fails, the file's first or one after writes that passed, fails
// the command, and the old output stays.
TEST_F(PdfPrinterTest, AFailedWriteIsReportedAndLeavesTheEarlierOutputAlone) {
  struct Case {
    const char* what;
    rlim_t limit;
    int documents;
  } cases[] = {
      {"the first write fails", 4096, 1},
      {"a later write fails, the first one passed", 70000, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string out = dir.Write("out.pdf", "an earlier listing");
    {
      // The documents are more than the limit.
      PdfPrinter whole(dir / "whole.pdf", PaperSize::A4);
      for (int d = 0; d < c.documents; ++d) PrintMoreThanFits(whole);
      whole.EndCommand(true);
      // Makes sure the case tests what it says: without the limit, the same documents give a file
      // of more than twice the limit, 8192 or 140000 bytes, so printing them under it has to fail.
      ASSERT_GT(ReadFileBytes(dir / "whole.pdf").size(), c.limit * 2);
      std::filesystem::remove(dir / "whole.pdf");
    }
    PdfPrinter printer(out, PaperSize::A4);
    bool thrown = false;
    {
      // In force until the end of this block, so that the clean-up, the checks and the next
      // command below run without it.
      FileSizeLimit limit(c.limit);
      try {
        // The error may come up in any of these documents or not until the command ends, so both
        // are inside the try.
        for (int d = 0; d < c.documents; ++d) PrintMoreThanFits(printer);
        printer.EndCommand(true);
      } catch (const EInOutError& e) {
        thrown = true;
        EXPECT_NE(std::string(e.what()).find(out), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(thrown);
    // Called whether or not a document was open when the error came, as a caller that catches it
    // need not know. Neither this nor EndCommand(false) may throw or replace the earlier output.
    printer.Abort();
    printer.EndCommand(false);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pdf"});
    EXPECT_EQ(ReadFileBytes(out), "an earlier listing");

    // The next command writes its file whole.
    printer.BeginDoc();
    printer.GetCanvas().TextOut(300, 300, "next");
    printer.EndDoc();
    printer.EndCommand(true);
    EXPECT_EQ(PdfLines(out, 1), std::vector<std::string>{"next"});
  }
}

TEST_F(PdfPrinterTest, TheSameDocumentGivesTheSameBytes) {
  TempDir a, b;
  // Both files are called out.pdf in different folders on purpose: with no command described, the
  // PDF's title is taken from the file's name, so different names would give different bytes.
  PrintPdf(a / "out.pdf", DrawSample);
  PrintPdf(b / "out.pdf", DrawSample);
  EXPECT_EQ(ReadFileBytes(a / "out.pdf"), ReadFileBytes(b / "out.pdf"));
}

// The font dictionaries and descriptors (with their widths) are packed into the
// compressed object stream, and readers still find every face.
TEST_F(PdfPrinterTest, FontDictionariesArePackedAndReadBack) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  PrintPdf(out, DrawSample);
  const std::string bytes = ReadFileBytes(out);
  // The keys would be readable in the file's raw bytes if the dictionaries were written as plain
  // objects. Inside the compressed stream they cannot be found by a text search.
  for (const char* key : {"/Type/Font", "/FontDescriptor", "/W [", "/DescendantFonts"})
    EXPECT_EQ(bytes.find(key), std::string::npos) << key << " outside the object stream";
  EXPECT_NE(bytes.find("/Type/ObjStm"), std::string::npos);
  EXPECT_EQ(QpdfProblems(out), "");
  const std::string fonts = test::Run("pdffonts", {out}, "/").out;
  // The name of a subset face starts with a tag and a plus sign, so the plus signs count the
  // faces: the five that DrawSample uses.
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '+'), 5) << fonts;
  EXPECT_EQ(PdfLines(out, 1).front(), "Regular text, with (parens) and \\ back");
}

TEST_F(PdfPrinterTest, PagesCompressedAsideAreWrittenInPageOrder) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  // Some pages take longer to compress than others.
  int calls = 0;
  PdfPrinter printer(out, PaperSize::A4, [&](std::string_view content, std::string& deflated) {
    // Every third page takes 2 ms longer, so pages after it can be ready first. Written as they
    // became ready, they would be out of order in the file.
    if (++calls % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Deflate(content, deflated, 1);
  });
  constexpr int kPages = 30;
  printer.BeginDoc();
  for (int page = 1; page <= kPages; ++page) {
    // BeginDoc has already opened the first page; a NewPage for it would leave a blank page in
    // front and make 31.
    if (page > 1) printer.NewPage();
    printer.GetCanvas().TextOut(300, 300, "page" + std::to_string(page));
  }
  printer.EndDoc();
  printer.EndCommand(true);
  ASSERT_EQ(PdfInfo(out)["Pages"], std::to_string(kPages));
  for (int page = 1; page <= kPages; ++page)
    EXPECT_EQ(PdfLines(out, page), std::vector<std::string>{"page" + std::to_string(page)});
}

TEST_F(PdfPrinterTest, APageThatCannotBeCompressedFailsTheCommand) {
  TempDir dir;
  const std::string out = dir.Write("out.pdf", "an earlier listing");
  int calls = 0;
  PdfPrinter printer(out, PaperSize::A4, [&](std::string_view content, std::string& deflated) {
    // Stands for a compressor that fails. The exception has to reach the code that prints, with
    // its type and message kept, even when the page was compressed on another thread.
    if (++calls == 3) throw EInOutError("Cannot compress the PDF content");
    Deflate(content, deflated, 1);
  });
  bool thrown = false;
  // The whole command is inside the try because the failure may come out at a later NewPage, at
  // EndDoc or at EndCommand, depending on when the page is compressed and collected.
  try {
    printer.BeginDoc();
    for (int page = 0; page < 10; ++page) {
      printer.GetCanvas().TextOut(300, 300, "page " + std::to_string(page));
      printer.NewPage();
    }
    printer.EndDoc();
    printer.EndCommand(true);
  } catch (const EInOutError& e) {
    thrown = true;
    EXPECT_STREQ(e.what(), "Cannot compress the PDF content");
  }
  EXPECT_TRUE(thrown);
  printer.Abort();
  printer.EndCommand(false);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pdf"});
  EXPECT_EQ(ReadFileBytes(out), "an earlier listing");

  // The same printer's next command writes its file.
  calls = 100;
  // Counting on from 100, no call in this command is the third, so compression works again.
  printer.BeginDoc();
  printer.GetCanvas().TextOut(300, 300, "again");
  printer.EndDoc();
  printer.EndCommand(true);
  EXPECT_EQ(PdfLines(out, 1), std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// The demo project with every option on, printed by the Print command into a
// PDF whose faces are embedded whole or as subsets.
std::string PrintDemo(const std::string& demo, const std::string& pdf, bool whole_faces) {
  WorkingFolder folder;
  FormServicesOf<PdfPrinter> f(std::in_place, pdf, PaperSize::A4);
  // Has to be set before anything is printed, as it decides how the faces are embedded. The cast
  // is to a reference, so a canvas of another kind throws here instead of being printed with the
  // wrong setting.
  dynamic_cast<PdfCanvas&>(f.printer.GetCanvas()).Fonts().EmbedWholeFaces(whole_faces);
  f.open_dialog.answer = demo + "/app/Demo.dpr";
  f.open_dialog.change_folder = true;
  TForm1 form(f.Services());
  for (TCheckBox* option :
       {&form.CheckBox1, &form.CheckBox2, &form.CheckBox3, &form.CheckBox4, &form.CheckBox5})
    option->SetChecked(true);
  form.BitBtn1Click();
  // The form reports how the printing went in this field. It is "Done!" after success, which the
  // caller asserts before it looks at the files.
  return form.Edit1.Text;
}

TEST_F(PdfPrinterTest, SubsetFacesReadBackAsTheWholeFacesDidAtAFractionOfTheSize) {
  TempDir dir;
  // A copy: the form listing writes its temporary file beside the form.
  fs::copy(QPL_SOURCE_DIR "/examples/demo", dir / "demo", fs::copy_options::recursive);
  const std::string whole = dir / "whole.pdf", subset = dir / "subset.pdf";
  ASSERT_EQ(PrintDemo(dir / "demo", whole, true), "Done!");
  ASSERT_EQ(PrintDemo(dir / "demo", subset, false), "Done!");
  // The form's header shows the time of its text form, made anew by each run.
  auto text = [](const std::string& pdf) {
    // Cuts "[MAIN.DFM - time]" down to "[MAIN.DFM]". Two runs can show different times, and the
    // texts would then differ for a reason that has nothing to do with the faces.
    return std::regex_replace(test::Run("pdftotext", {"-layout", pdf, "-"}, "/").out,
                              std::regex(R"(\[MAIN\.DFM - [^\]]*\])"), "[MAIN.DFM]");
  };
  const std::string text_whole = text(whole), text_subset = text(subset);
  // Two empty texts would be equal as well, so the size is checked first. The next check makes
  // sure that the header was there and its time was removed.
  EXPECT_GT(text_whole.size(), 5000u);
  EXPECT_NE(text_whole.find("[MAIN.DFM]"), std::string::npos);
  EXPECT_EQ(text_subset, text_whole);
  EXPECT_EQ(PdfFonts(subset), PdfFonts(whole));
  // And they look the same: a page of styled source, rendered.
  test::Run("pdftoppm", {"-r", "150", "-gray", "-f", "5", "-l", "5", whole, dir / "whole"}, "/");
  test::Run("pdftoppm", {"-r", "150", "-gray", "-f", "5", "-l", "5", subset, dir / "subset"}, "/");
  // The tool pads the page number to the width of the page count, so "05" holds as long as the
  // demo's listing has between 10 and 99 pages. An example that grows or shrinks past that needs
  // another name here.
  const std::string pixels = ReadFileBytes(dir / "whole-05.pgm");
  EXPECT_GT(pixels.size(), 1000000u);
  // Compared inside EXPECT_TRUE, so that a difference does not print two pictures of some two
  // million bytes each.
  EXPECT_TRUE(pixels == ReadFileBytes(dir / "subset-05.pgm"));

  // Every face embedded, as a subset: "sub yes" and a tag.
  const std::string fonts = test::Run("pdffonts", {subset}, "/").out;
  std::istringstream lines(fonts);
  std::string line;
  int faces = 0;
  while (std::getline(lines, line)) {
    // Passes over the heading and its rule, which name no such type.
    if (line.find("CID TrueType") == std::string::npos) continue;
    ++faces;
    // The subset tag is six letters, so the plus sign is the seventh character of the line.
    EXPECT_EQ(line[6], '+') << line;
    // The three columns in a row are embedded, subset and a map to Unicode, the last of which lets
    // the text be read back.
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
  }
  EXPECT_GE(faces, 3);
  EXPECT_EQ(QpdfProblems(subset), "");
  // The whole faces must make the file more than five times as large as the subsets do.
  EXPECT_LT(fs::file_size(subset) * 5, fs::file_size(whole));
}

TEST_F(PdfPrinterTest, EightBitTextTakesOneByteACharacterAndReadsBackBesideUtf8) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  // The second and third lines hold the same word, once as UTF-8 and once as Windows-1252. They
  // have to read back alike, although they are stored differently, and switching the encoding in
  // the middle of a page must not disturb either.
  PrintPdf(out, [&](Canvas& c) {
    c.TextOut(300, 300, "alpha (x) \\ \xE9");
    c.SetEncoding(TextEncoding::Utf8);
    c.TextOut(300, 400, "Gr\xC3\xBC\xC3\x9F");
    c.SetEncoding(TextEncoding::Windows1252);
    c.TextOut(300, 500, "Gr\xFC\xDF");
  });
  EXPECT_EQ(PdfLines(out, 1),
            (std::vector<std::string>{"alpha (x) \\ \xC3\xA9", "Gr\xC3\xBC\xC3\x9F",
                                      "Gr\xC3\xBC\xC3\x9F"}));
  // The page's content holds the 8-bit text's bytes themselves, escaped as PDF
  // strings are.
  RunResult qdf =
      test::Run("qpdf", {"--qdf", "--object-streams=disable", out, dir / "out.qdf"}, "/");
  // The --qdf form has its streams uncompressed, so the strings drawn on the page can be searched
  // for as plain bytes.
  ASSERT_EQ(qdf.status, 0) << qdf.err;
  const std::string content = ReadFileBytes(dir / "out.qdf");
  EXPECT_NE(content.find("(alpha \\(x\\) \\\\ \xE9)Tj"), std::string::npos);
  // (qpdf writes a string of such bytes in hexadecimal)
  EXPECT_TRUE(content.find("(Gr\xFC\xDF)Tj") != std::string::npos ||
              content.find("<4772fcdf>Tj") != std::string::npos)
      << content;
  EXPECT_EQ(RunResult(test::Run("qpdf", {"--check", out}, "/")).status, 0);
}

TEST_F(PdfPrinterTest, Utf8TextOfMoreCharactersThanOneByteCodesHoldReadsBack) {
  // Latin, Greek and Cyrillic letters: over 256 different characters in one
  // face, the later ones past what one-byte codes can give.
  std::vector<char32_t> letters;
  // Leaves 186 letters here, 49 in the Greek range and 64 in the Cyrillic one: 299 in all, well
  // past the 256 values of a byte. 0xD7 and 0xF7 are the multiplication and division signs, and
  // 0x3A2 below is not assigned.
  for (char32_t c = 0xC0; c <= 0x17E; ++c)
    if (c != 0xD7 && c != 0xF7 && c != 0x132 && c != 0x133 && c != 0x149) letters.push_back(c);
  for (char32_t c = 0x391; c <= 0x3C9; ++c)
    if (c != 0x3A2 && (c <= 0x3A9 || c >= 0x3B1)) letters.push_back(c);
  for (char32_t c = 0x410; c <= 0x44F; ++c) letters.push_back(c);
  ASSERT_GT(letters.size(), 280u);
  // Needs a character from 0x80 up, since there is no one-byte form here. For 0xC0 the first byte
  // is 0xC0 | 3 = 0xC3 and the second 0x80 | 0 = 0x80. The letters of this test all take two
  // bytes.
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
    } else {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  };
  std::vector<std::string> lines;
  // Thirty letters to a line make ten lines, the last with 29. They stay apart on the page, so
  // each reads back as a line of its own.
  for (std::size_t i = 0; i < letters.size(); i += 30) {
    std::string line;
    for (std::size_t k = i; k < std::min(letters.size(), i + 30); ++k) line += utf8(letters[k]);
    lines.push_back(line);
  }
  TempDir dir;
  const std::string out = dir / "out.pdf";
  PrintPdf(out, [&](Canvas& c) {
    c.SetEncoding(TextEncoding::Utf8);
    for (std::size_t i = 0; i < lines.size(); ++i)
      c.TextOut(300, 300 + 60 * static_cast<int>(i), lines[i]);
    c.SetEncoding(TextEncoding::Windows1252);
  });
  EXPECT_EQ(PdfLines(out, 1), lines);
  EXPECT_EQ(RunResult(test::Run("qpdf", {"--check", out}, "/")).status, 0);
}

// The text pdftotext gives back, without the direction marks it adds around
// right-to-left text and with runs of blanks as one.
std::string PlainText(const std::string& pdf) {
  std::string text = test::Run("pdftotext", {pdf, "-"}, "/").out;
  // Each of these marks is three bytes in UTF-8, hence the 3. Erasing every one matters because a
  // mark inside a comment would keep it from being found as a whole.
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  std::string out;
  for (char c : text) {
    // Line and page ends become blanks before the check for a repeated blank, so "a\n\nb" gives "a
    // b" and a comment broken over two lines can still be found.
    if (c == '\n' || c == '\f') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Runs the command line program on a unit, so reading the source, choosing faces and embedding
// them are tested together. The output name is relative and the program runs in the temporary
// folder, so the PDF ends up there.
TEST_F(PdfPrinterTest, EveryCharacterOfAUnitIsDrawnFromAFaceThatHoldsIt) {
  // Comments in scripts the pinned faces lack (CJK, Arabic, Devanagari) and in
  // those they hold, in the plain, italic and bold faces.
  const std::vector<std::string> comments = {"中文注释 日本語のコメント 한국어 주석",
                                             "Ελληνικά σχόλια",
                                             "Кириллица",
                                             "مرحبا بالعالم",
                                             "שלום עולם",
                                             "नमस्ते दुनिया हिन्दी"};
  std::string unit = "unit Scripts;\ninterface\n";
  for (const std::string& c : comments) unit += "{ " + c + " }\n";
  unit += "const S = '中文 مرحبا नमस्ते';\nimplementation\nend.\n";
  TempDir dir;
  dir.Write("Scripts.pas", unit);
  RunResult r = RunQplPrint({"-q", "--boxed", "-o", "out.pdf", "Scripts.pas"}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  // Glyph zero is what a TrueType face draws for a character it lacks. None may be used here,
  // since a reader would see a box in place of the letter.
  EXPECT_EQ(GlyphZeroUses(pdf), std::vector<std::string>{});
  const std::string text = PlainText(pdf);
  for (const std::string& c : comments)
    EXPECT_NE(text.find(c), std::string::npos) << c << "\n" << text;
  EXPECT_NE(text.find("नमस्ते"), std::string::npos);
  // The faces that hold them are embedded beside Liberation Serif.
  const std::vector<std::string> fonts = PdfFonts(pdf);
  // Liberation Serif has four faces, so a fifth has to come from another family.
  EXPECT_GT(fonts.size(), 4u);
  EXPECT_EQ(QpdfProblems(pdf), "");
}

TEST_F(PdfPrinterTest, ACharacterNoFaceHoldsIsABoxAndReadsBack) {
  // A character of the last private use plane: no installed face holds it.
  const std::string missing = "\xF4\x8F\xBF\xBD";
  TempDir dir;
  const std::string out = dir / "out.pdf";
  int width = 0;
  PrintPdf(out, [&](Canvas& c) {
    c.SetEncoding(TextEncoding::Utf8);
    c.TextOut(300, 300, "a" + missing + "b");
    width = c.TextWidth(missing);
    c.SetEncoding(TextEncoding::Windows1252);
  });
  // The area searched for ink at the end is two pixels narrower on each side than the character,
  // so it must have some width for that search to mean anything.
  ASSERT_GT(width, 10);
  // Also shows that the helper does find glyph zero, which gives weight to the tests that expect
  // an empty list from it.
  EXPECT_FALSE(GlyphZeroUses(out).empty());  // the check sees it
  EXPECT_EQ(PdfLines(out, 1), std::vector<std::string>{"a" + missing + "b"});
  // A new canvas has the same default font the text above was drawn with, as no font was set
  // there. The box therefore starts at 300 plus this width.
  const int a = [&] {
    PdfCanvas canvas;
    return canvas.TextWidth("a");
  }();
  const Render page = RenderPage(out, dir.path().string());
  // Ink where the character stands, between a and b.
  EXPECT_TRUE(page.InkIn(300 + a + 2, 300, 300 + a + width - 2, 345));
}

TEST_F(PdfPrinterTest, AShapedRunIsMeasuredAsItIsDrawnLeavingNoRoomAfterIt) {
  // Joined Arabic letters and Devanagari conjuncts are narrower than the same
  // letters measured alone: the text after them follows where their ink ends.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"Arabic", "\xD8\xAA\xD8\xB9\xD9\x84\xD9\x8A\xD9\x82 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
      {"Devanagari", "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string out = dir / "out.pdf";
    int joined = 0, alone = 0;
    PrintPdf(out, [&](Canvas& canvas) {
      canvas.SetEncoding(TextEncoding::Utf8);
      joined = canvas.TextWidth(c.text);
      // Steps by whole characters. Cutting a sequence in two would measure its bytes as separate
      // characters and make the sum too large for the wrong reason.
      for (std::size_t i = 0; i < c.text.size();) {
        const std::size_t n = utf8::CharLengthAt(c.text, i);
        alone += canvas.TextWidth(c.text.substr(i, n));
        i += n;
      }
      canvas.TextOut(300, 300, c.text);
      canvas.SetEncoding(TextEncoding::Windows1252);
    });
    // Shows that the text is measured as a shaped run. If the canvas merely added up single
    // characters, the two widths would be equal.
    EXPECT_LT(joined, alone);
    const Render page = RenderPage(out, dir.path().string());
    // Ink up to the measured end, and none beyond it.
    EXPECT_TRUE(page.InkIn(300 + joined - 12, 290, 300 + joined, 360));
    // Reaches past the place where the text would end at the sum of the single widths, so letters
    // drawn unjoined would leave ink here. The first 4 pixels are left out for a slight overhang
    // of the last letter.
    EXPECT_FALSE(page.InkIn(300 + joined + 4, 290, 300 + alone + 20, 360));
  }
}

TEST_F(PdfPrinterTest, AFaceThatHoldsACharacterGivesItsBoldWhereItHasOne) {
  // Arabic: DejaVu Sans holds it in its book and bold faces, not in its oblique;
  // a monospaced canvas font takes the monospaced face that holds it.
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // marhaba
  struct Case {
    const char* font;
    TFontStyles style;
    const char* face;
  } cases[] = {
      {"Times New Roman", 0, "DejaVuSans"},
      {"Times New Roman", fsBold, "DejaVuSans-Bold"},
      {"Times New Roman", fsItalic, "DejaVuSans"},
      {"Courier New", 0, "DejaVuSansMono"},
      {"Courier New", fsBold, "DejaVuSansMono-Bold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.style));
    TempDir dir;
    const std::string out = dir / "out.pdf";
    PrintPdf(out, [&](Canvas& canvas) {
      canvas.SetEncoding(TextEncoding::Utf8);
      canvas.SetFontName(c.font);
      canvas.SetFontStyle(c.style);
      canvas.TextOut(300, 300, arabic);
      canvas.SetEncoding(TextEncoding::Windows1252);
    });
    // The list has to be exactly one face: the canvas's own font draws nothing here and so must
    // not be embedded. The italic case expects the upright face, with no substitute from another
    // family.
    EXPECT_EQ(PdfFonts(out), std::vector<std::string>{c.face});
    EXPECT_EQ(GlyphZeroUses(out), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qpl::test
