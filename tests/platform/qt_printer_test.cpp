/*
 * Checks the Qt canvas and the printers built on it, from single character widths to finished PDF
 * files and CUPS jobs. Canvas tests measure without a painter or draw on an image and look for
 * dark pixels. PDF tests mostly hand a factory to shared checks that run whole commands. CUPS
 * tests print to a fake server and keep spool files in a temporary folder. Documents run from
 * BeginDoc to EndDoc, and EndCommand then closes the command with success or failure.
 */
#include "platform/qt_printer.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/stop.h"
#include "support/fake_cups_server.h"
#include "support/form_fixture.h"
#include "support/pdf_file_checks.h"
#include "support/pdf_tools.h"
#include "support/qt_app.h"
#include "support/qt_pdf_printer.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// Qt's font classes need a running GUI application, so it is ensured before each test body.
struct QtPrinterTest : testing::Test {
  void SetUp() override { EnsureQtApplication(); }
};

// The shared PDF checks take this function as a parameter and create their printers through it, so
// they need not know the class.
std::unique_ptr<Printer> MakeQtPdfPrinter(const std::string& path, PaperSize paper) {
  return std::make_unique<QtPdfPrinter>(path, paper);
}

// A canvas painting on an image of 800 x 300 device units, white at the start.
struct ImageCanvas {
  QImage image{800, 300, QImage::Format_RGB32};
  QtCanvas canvas;
  ImageCanvas() { image.fill(Qt::white); }
  // The canvas is detached before the painter ends, so it never keeps a pointer to a finished
  // painter. The canvas itself lives on, and its font settings remain for a later call.
  template <typename F>
  void Paint(F&& draw) {
    QPainter p(&image);
    canvas.Attach(&p);
    draw(canvas);
    canvas.Attach(nullptr);
    p.end();
  }
  // Mid grey is the limit, so faint smoothed edges do not count as ink. The point must lie inside
  // the image; InkIn clips its box to ensure that.
  bool Ink(int x, int y) const { return qGray(image.pixel(x, y)) < 128; }
  // Whether any pixel of the box [left, right) x [top, bottom) is dark.
  bool InkIn(int left, int top, int right, int bottom) const {
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
      for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
        if (Ink(x, y)) return true;
    return false;
  }
};

// Rounding per character matters for "iii": 569 * 42 / 2048 = 11.67 becomes 12, three times 36,
// while the rounded sum of the three would be 35. An unknown font name is measured as Times New
// Roman, and underlining leaves the width alone.
TEST_F(QtPrinterTest, MeasuresTheLiberationFacesAtThreeHundredDpi) {
  // Advances of the faces' design (units per em 2048) at an em of 42 units
  // (10 pt) or 33 (8 pt), rounded per character.
  struct Case {
    const char* font;
    int size;
    TFontStyles style;
    const char* text;
    int width;
  } cases[] = {
      {"Times New Roman", 10, 0, "0", 21},       // 1024
      {"Times New Roman", 10, 0, "W", 40},       // 1933
      {"Times New Roman", 10, 0, "iii", 36},     // 569 -> 12, three times
      {"Times New Roman", 10, fsBold, "W", 42},  // 2048
      {"Times New Roman", 8, 0, "0", 17},        // 16.5, rounded up
      {"Times New Roman", 10, fsUnderline, "W", 40},
      {"Arial", 10, 0, "a", 23},     // 1139
      {"Courier", 10, 0, "1:", 50},  // 1229 each
      {"Courier", 10, fsBold | fsItalic, "Wi", 50},
      {"Some Font Nobody Has", 10, 0, "W", 40},  // as Times New Roman
  };
  for (const Case& c : cases) {
    // No painter is attached: measuring must work before anything is drawn.
    QtCanvas canvas;
    canvas.SetFontName(c.font);
    canvas.SetFontSize(c.size);
    canvas.SetFontStyle(c.style);
    EXPECT_EQ(canvas.TextWidth(c.text), c.width) << c.font << " " << c.size << " " << c.text;
  }
}

// Ascent and descent are rounded separately and then added. For Times New Roman at 10 pt they are
// 37.43 and 9.08, so 37 + 9 = 46, while rounding their sum of 46.51 would give 47.
TEST_F(QtPrinterTest, TextHeightIsTheCellOfTheFont) {
  struct Case {
    const char* font;
    int size;
    int height;
  } cases[] = {
      {"Times New Roman", 10, 46},  // ascent 1825 + descent 443 at 42/2048
      {"Times New Roman", 8, 36},
      {"Arial", 10, 47},    // 1854 + 434
      {"Courier", 10, 48},  // 1705 + 615
  };
  for (const Case& c : cases) {
    QtCanvas canvas;
    canvas.SetFontName(c.font);
    canvas.SetFontSize(c.size);
    EXPECT_EQ(canvas.TextHeight("0"), c.height) << c.font << " " << c.size;
    EXPECT_EQ(canvas.TextHeight("gÅ"), c.height) << "the same for every text";
  }
  QtCanvas courier;
  courier.SetFontName("Courier");
  EXPECT_EQ(courier.AverageCharWidth(), 25);
}

TEST_F(QtPrinterTest, ReadsBytesAsWindows1252OrWholeUtf8Sequences) {
  QtCanvas canvas;
  // The lambda holds the canvas by reference, so the same calls read bytes as Windows-1252 first
  // and as UTF-8 after SetEncoding.
  auto width = [&](std::string_view s) { return canvas.TextWidth(s); };
  const int a_umlaut = width("\xE4");  // Windows-1252 "ä"
  const int a_tilde = width("\xC3"), currency = width("\xA4");
  EXPECT_EQ(width("\xC3\xA4"), a_tilde + currency);
  EXPECT_EQ(width("\x80"), width("\x80"));
  canvas.SetEncoding(TextEncoding::Utf8);
  EXPECT_EQ(width("\xC3\xA4"), a_umlaut) << "one character";
  // The expected width comes from a second canvas, because the first one no longer reads single
  // bytes as Windows-1252.
  EXPECT_EQ(width("\xE2\x82\xAC"), [&] {
    QtCanvas c1252;
    return c1252.TextWidth("\x80");  // the euro sign in Windows-1252
  }());
  EXPECT_EQ(width("a\xC3"), width("a") + a_tilde) << "a cut sequence falls back to its byte";
}

TEST_F(QtPrinterTest, DrawsEachCharacterWhereItWasMeasured) {
  ImageCanvas ic;
  int width = 0, height = 0;
  ic.Paint([&](QtCanvas& c) {
    // Measuring on the canvas that draws gives the box used below. At 40 units for each W it is
    // 160 wide.
    width = c.TextWidth("WWWW");
    height = c.TextHeight("WWWW");
    c.TextOut(100, 50, "WWWW");
  });
  EXPECT_TRUE(ic.InkIn(100, 50, 100 + width, 50 + height));
  EXPECT_FALSE(ic.InkIn(0, 0, 800, 50)) << "nothing above the top of the text";
  EXPECT_FALSE(ic.InkIn(0, 50 + height, 800, 300)) << "nothing below its cell";
  EXPECT_FALSE(ic.InkIn(0, 0, 100, 300)) << "nothing left of x";
  // Two units of slack allow for smoothing at the right edge of the last letter.
  EXPECT_FALSE(ic.InkIn(100 + width + 2, 0, 800, 300)) << "nothing right of its width";
  EXPECT_TRUE(ic.InkIn(100 + width - 12, 50, 100 + width, 50 + height))
      << "the last W reaches its end";
}

// The box between the two letters, drawn in by 2 on both sides, holds only blanks. It must be
// empty without the underline and have ink with it, so the plain pass proves that the letters do
// not reach into the box.
TEST_F(QtPrinterTest, DrawsTheUnderlineUnderBlanksToo) {
  for (bool underline : {false, true}) {
    ImageCanvas ic;
    int blank_left = 0, blank_right = 0;
    ic.Paint([&](QtCanvas& c) {
      c.SetFontStyle(underline ? fsUnderline : 0);
      blank_left = 100 + c.TextWidth("a");
      blank_right = 100 + c.TextWidth("a    ");
      c.TextOut(100, 50, "a    a");
    });
    EXPECT_EQ(ic.InkIn(blank_left + 2, 50, blank_right - 2, 110), underline) << underline;
  }
}

// The order of the three calls is the point: text, then a filled rectangle over it, then text
// beside it. The right and bottom edges are exclusive, so a rectangle to 500, 250 has its last
// outline pixels at 499 and 249.
TEST_F(QtPrinterTest, ARectangleCoversTheTextDrawnBeforeIt) {
  ImageCanvas ic;
  ic.Paint([&](QtCanvas& c) {
    c.TextOut(100, 100, "XXXX");
    c.Rectangle(50, 50, 500, 250);
    c.TextOut(600, 100, "XXXX");
  });
  EXPECT_FALSE(ic.InkIn(51, 51, 499, 249)) << "the white fill covers the earlier text";
  EXPECT_TRUE(ic.InkIn(600, 100, 700, 150)) << "text after the rectangle shows";
  // The outline lies inside left..right-1, top..bottom-1.
  EXPECT_TRUE(ic.Ink(50, 150));
  EXPECT_TRUE(ic.Ink(499, 150));
  EXPECT_FALSE(ic.Ink(500, 150));
  EXPECT_TRUE(ic.Ink(300, 50));
  EXPECT_TRUE(ic.Ink(300, 249));
  EXPECT_FALSE(ic.Ink(300, 250));
}

// The steps and expectations are in the shared check; this test supplies the Qt printer and the
// paper.
TEST_F(QtPrinterTest, AllDocumentsOfACommandGoIntoOnePdfThatAppearsAtTheEnd) {
  ExpectACommandsDocumentsInOnePdf(MakeQtPdfPrinter, PaperSize::A4);
}

TEST_F(QtPrinterTest, OnlyACommandThatEndsWellReplacesTheOutput) {
  ExpectOnlyACommandThatEndsWellReplacesTheOutput(MakeQtPdfPrinter, PaperSize::Letter, nullptr,
                                                  nullptr);
}

TEST_F(QtPrinterTest, APrinterDroppedInTheMiddleOfACommandLeavesNoFile) {
  ExpectADroppedPrinterLeavesNoFile(MakeQtPdfPrinter);
}

// Creating a printer with a bad target succeeds, and the error comes from BeginDoc. The message
// must contain the path or printer name. After the failure no document is being printed, and
// EndCommand(false) can still be called.
TEST_F(QtPrinterTest, FailuresAreInputOutputErrorsNamingTheTarget) {
  TempDir dir;
  const std::string out = dir / "no-such-folder/out.pdf";
  auto pdf = std::make_unique<QtPdfPrinter>(out, PaperSize::A4);
  try {
    pdf->BeginDoc();
    ADD_FAILURE() << "a PDF in a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(out), std::string::npos) << e.what();
  }
  EXPECT_FALSE(pdf->Printing());
  pdf->EndCommand(false);

  auto cups = QtPrinter::ToCups("qpl-no-such-printer", PaperSize::A4);
  try {
    cups->BeginDoc();
    ADD_FAILURE() << "a printer that does not exist";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("qpl-no-such-printer"), std::string::npos) << e.what();
  }
  cups->EndCommand(false);
}

// The CUPS printer's documents, on a server of the test's own. The spool
// folder goes into a temporary folder of the test's own too.
struct CupsPrinterTest : QtPrinterTest {
  FakeCupsServer server;
  TempDir tmp;
  // Empty when the variable was not set, so that TearDown can tell that from a variable set to
  // nothing and remove it again.
  std::optional<std::string> old_tmp;
  // The variable is changed before a test body creates its printer, so the spool folder is made
  // below tmp.
  void SetUp() override {
    QtPrinterTest::SetUp();
    if (const char* v = std::getenv("TMPDIR")) old_tmp = v;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmp)
      ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Only regular files count; an empty folder left behind is accepted.
  bool SpoolEmpty() const {
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
      if (entry.is_regular_file()) return false;
    return true;
  }
  // A document of two pages on the printer, titled as a table's report is.
  static void PrintDocument(Printer& printer) {
    printer.BeginDoc();
    printer.DescribeDocument(DocumentKind::Table, "C:\\DATA\\CUSTOMER.DB");
    printer.GetCanvas().TextOut(0, 0, "first page");
    printer.NewPage();
    printer.GetCanvas().TextOut(0, 0, "second page");
    printer.EndDoc();
  }
};

TEST_F(CupsPrinterTest, EachDocumentIsSentAsOneJobWhenItEnds) {
  CupsJobOptions options;
  options.copies = 2;
  auto printer = QtPrinter::ToCups("office", PaperSize::A4, options);
  PrintDocument(*printer);
  PrintDocument(*printer);
  printer->EndCommand(true);
  std::vector<CupsRequest> jobs;
  // Only print jobs are kept, since the server's list can hold other operations as well.
  for (const CupsRequest& r : server.Requests())
    if (r.operation == IPP_OP_PRINT_JOB) jobs.push_back(r);
  ASSERT_EQ(jobs.size(), 2u);
  for (const CupsRequest& job : jobs) {
    EXPECT_EQ(job.attributes.at("job-name"), "CUSTOMER.DB");
    EXPECT_EQ(job.attributes.at("copies"), "2");
    EXPECT_EQ(job.attributes.at("media"), "iso_a4_210x297mm");
    EXPECT_EQ(job.document.rfind("%PDF-", 0), 0u);
    // The search starts 32 bytes before the end, so a PDF cut off in the middle is not accepted.
    EXPECT_NE(job.document.find("%%EOF", job.document.size() - 32), std::string::npos);
  }
  // The page starts at the printable area's corner; the drawing is scaled to
  // its width (569 of 576 pt), so the channel still has the drawing's width.
  EXPECT_EQ(printer->PageWidth(), kDrawingWidth);
  printer.reset();
  EXPECT_TRUE(SpoolEmpty());
}

TEST_F(CupsPrinterTest, AStopWhileTheJobIsSentEndsItWithoutAJob) {
  // The server has to stall before the document is sent; otherwise the job could be done before
  // the Stop arrives.
  server.StallJobs(true);
  auto printer = QtPrinter::ToCups("office", PaperSize::A4);
  // The Stop comes as the window's events are processed during the send.
  QTimer::singleShot(100, [] { RequestStop(0); });
  try {
    PrintDocument(*printer);
    ADD_FAILURE() << "the server never took the job";
  } catch (const EStopped& e) {
    EXPECT_EQ(e.signal_number(), 0);
  }
  // The request outlives the printer, so it is cleared here to keep it from stopping later tests.
  ClearStopRequest();
  printer->EndCommand(false);
  EXPECT_TRUE(SpoolEmpty());
}

}  // namespace
}  // namespace qpl::test
