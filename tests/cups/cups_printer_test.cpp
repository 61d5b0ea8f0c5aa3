#include "cups/cups_printer.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/form1.h"
#include "host/errors.h"
#include "host/stop.h"
#include "pdf/pdf_printer.h"
#include "support/fake_cups_server.h"
#include "support/file_size_limit.h"
#include "support/form_fixture.h"
#include "support/form_services.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

TEST(CupsPrinter, PlacesThePagesAtThePrintableAreasCornerScaledDownToFitIt) {
  struct Case {
    const char* what;
    PaperSize paper;
    double left, top, right, bottom;
    double scale;
  } cases[] = {
      {"no margins", PaperSize::A4, 0, 0, 0, 0, 1},
      // 569 pt of A4's 595 are left, less than the drawing's 576: scaled to the width.
      {"A4 with margins", PaperSize::A4, 14, 10, 12, 12, 569.0 / 576},
      // Letter has room for the drawing inside the same margins: never scaled up.
      {"Letter with margins", PaperSize::Letter, 14, 10, 12, 12, 1},
      // 642 pt of height for the drawing's 750.48: scaled to the height.
      {"tall margins", PaperSize::A4, 0, 100, 0, 100, 642 * 300.0 / 72 / kDrawingHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PagePlacement p = PlacementInMargins(c.paper, c.left, c.top, c.right, c.bottom);
    EXPECT_DOUBLE_EQ(p.left, c.left);
    EXPECT_DOUBLE_EQ(p.top, c.top);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
  }
}

// The printer's documents, on a server of the test's own ("office": A4 with
// margins of 14, 10, 12 and 12 pt, no margins named for other paper). The
// spool folder goes into a temporary folder of the test's own too.
struct CupsPrinterTest : testing::Test {
  FakeCupsServer server;
  TempDir tmp;
  TempDir files;  // made before TMPDIR points into tmp
  std::optional<std::string> old_tmp;
  void SetUp() override {
    if (const char* v = std::getenv("TMPDIR")) old_tmp = v;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmp)
      ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  bool SpoolEmpty() const {
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
      if (entry.is_regular_file()) return false;
    return true;
  }
  std::vector<CupsRequest> Jobs() {
    std::vector<CupsRequest> jobs;
    for (const CupsRequest& r : server.Requests())
      if (r.operation == IPP_OP_PRINT_JOB) jobs.push_back(r);
    return jobs;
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
  auto printer = std::make_unique<CupsPrinter>("office", PaperSize::A4, options);
  PrintDocument(*printer);
  PrintDocument(*printer);
  printer->EndCommand(true);
  const std::vector<CupsRequest> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  for (const CupsRequest& job : jobs) {
    EXPECT_EQ(job.attributes.at("job-name"), "CUSTOMER.DB");
    EXPECT_EQ(job.attributes.at("copies"), "2");
    EXPECT_EQ(job.attributes.at("media"), "iso_a4_210x297mm");
    EXPECT_EQ(job.document.rfind("%PDF-", 0), 0u);
    EXPECT_NE(job.document.find("%%EOF", job.document.size() - 32), std::string::npos);
    EXPECT_EQ(job.document.find("Qt"), std::string::npos) << "the program's own PDF";
  }
  // The drawing is scaled to the printable area's width (569 of 576 pt), so the
  // channel still has the drawing's width.
  EXPECT_EQ(printer->PageWidth(), kDrawingWidth);
  printer.reset();
  EXPECT_TRUE(SpoolEmpty());
}

// The printer's paper, margins and defaults are asked for once a command,
// whether the queue takes jobs at each document.
TEST_F(CupsPrinterTest, TheQueueIsCheckedAtEachDocumentAndThePrinterDescribedOnce) {
  CupsJobOptions options;
  options.copies = 2;
  CupsPrinter printer("office", PaperSize::A4, options);
  auto descriptions = [&] {
    const std::vector<CupsRequest> requests = server.Requests();
    return std::count_if(requests.begin(), requests.end(), [](const CupsRequest& r) {
      return r.operation == IPP_OP_GET_PRINTER_ATTRIBUTES;
    });
  };
  PrintDocument(printer);
  const auto first = descriptions();
  PrintDocument(printer);
  EXPECT_EQ(descriptions(), first + 1) << "the second document asks only whether it may print";
  const std::vector<CupsRequest> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  for (const CupsRequest& job : jobs) {
    EXPECT_EQ(job.attributes.at("copies"), "2");
    EXPECT_EQ(job.attributes.at("media"), "iso_a4_210x297mm");
  }
  EXPECT_EQ(printer.PageWidth(), kDrawingWidth);
  server.SetAccepting(false);
  try {
    printer.BeginDoc();
    ADD_FAILURE() << "the queue takes no more jobs";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "The printer \"office\" is not accepting jobs");
  }
  EXPECT_FALSE(printer.Printing());
  printer.EndCommand(false);
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_TRUE(SpoolEmpty());
}

TEST_F(CupsPrinterTest, ADocumentReachesTheServerWhileItIsDrawnAndTheJobIsMadeAtItsEnd) {
  CupsPrinter printer("office", PaperSize::A4);
  printer.BeginDoc();
  printer.DescribeDocument(DocumentKind::Unit, "Tools.pas");
  int pages = 1;
  for (; pages < 2000 && server.DocumentBytesRead() == 0; ++pages) {
    for (int line = 0; line < 57; ++line)
      printer.GetCanvas().TextOut(300, 100 + line * 52,
                                  "Line " + std::to_string(pages * 100 + line) + " of a long unit");
    printer.NewPage();
  }
  EXPECT_GT(server.DocumentBytesRead(), 0u) << "nothing was sent in " << pages << " pages";
  EXPECT_TRUE(Jobs().empty()) << "a job before the document's end";
  printer.EndDoc();
  const std::vector<CupsRequest> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].attributes.at("job-name"), "Tools.pas");
  EXPECT_EQ(jobs[0].document.rfind("%PDF-", 0), 0u);
  EXPECT_NE(jobs[0].document.find("%%EOF", jobs[0].document.size() - 32), std::string::npos);
  printer.EndCommand(true);
  EXPECT_TRUE(SpoolEmpty());
}

TEST_F(CupsPrinterTest, APrinterThatCannotPrintTheSidesAskedForFailsTheDocumentWithoutAJob) {
  CupsJobOptions options;
  options.sides = "two-sided-long-edge";
  CupsPrinter printer("office", PaperSize::A4, options);
  try {
    printer.BeginDoc();
    ADD_FAILURE() << "the printer prints one side only";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "The printer \"office\" cannot print two-sided-long-edge");
  }
  EXPECT_FALSE(printer.Printing());
  printer.EndCommand(false);
  EXPECT_TRUE(Jobs().empty());
  EXPECT_TRUE(SpoolEmpty());
}

TEST_F(CupsPrinterTest, AStopWhileTheJobIsSentEndsItWithoutAJob) {
  server.StallJobs(true);
  // The Stop comes as the window's events are processed during the send.
  CupsPrinter printer("office", PaperSize::A4, {}, [] { RequestStop(0); });
  try {
    PrintDocument(printer);
    ADD_FAILURE() << "the server never took the job";
  } catch (const EStopped& e) {
    EXPECT_EQ(e.signal_number(), 0);
  }
  ClearStopRequest();
  printer.EndCommand(false);
  EXPECT_TRUE(SpoolEmpty());
}

TEST_F(CupsPrinterTest, ADocumentThatCannotBeSpooledWholeIsNoJob) {
  CupsPrinter printer("office", PaperSize::A4);
  {
    FileSizeLimit limit(4096);
    try {
      PrintMoreThanFits(printer);
      ADD_FAILURE() << "the spool folder holds 4 KB";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot spool the job for printer \"office\": File too large");
    }
  }
  printer.Abort();
  printer.EndCommand(false);
  EXPECT_TRUE(Jobs().empty());
  EXPECT_TRUE(SpoolEmpty());
}

TEST(CupsPrinter, AQueueThatIsNotThereFailsTheDocumentNamingIt) {
  CupsPrinter printer("qpl-no-such-printer", PaperSize::A4);
  try {
    printer.BeginDoc();
    ADD_FAILURE() << "a printer that does not exist";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("\"qpl-no-such-printer\""), std::string::npos) << e.what();
  }
  EXPECT_FALSE(printer.Printing());
  printer.EndCommand(false);
}

// A PDF as this program writes it, with each stream's content inflated and its
// length left out, and without the cross-reference that the lengths move:
// what two files that differ in their streams' content have in common.
std::string Inflated(const std::string& pdf) {
  static const std::string kHead = "<</Length ";
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::string out;
  std::size_t at = 0;
  for (std::size_t head; (head = pdf.find(kHead, at)) != std::string::npos;) {
    out.append(pdf, at, head - at);
    std::size_t end = 0;
    const std::size_t length = std::stoul(pdf.substr(head + kHead.size(), 20), &end);
    const std::size_t data = pdf.find(">>\nstream\n", head) + 10;
    const std::string dict =
        pdf.substr(head + kHead.size() + end, data - head - kHead.size() - end);
    at = data + length;
    if (dict.find("/Type/XRef") != std::string::npos) break;
    std::string content(length * 8 + 4096, '\0');
    std::size_t size = 0;
    while (libdeflate_zlib_decompress(d, pdf.data() + data, length, content.data(), content.size(),
                                      &size) == LIBDEFLATE_INSUFFICIENT_SPACE)
      content.resize(content.size() * 2);
    content.resize(size);
    out += "<<" + dict + content;
  }
  libdeflate_free_decompressor(d);
  return out;
}

// Prints a unit, without its summary, as one Print command of the window on printer.
template <typename PrinterT, typename... Args>
std::string PrintUnit(const std::string& unit, Args&&... args) {
  WorkingFolder folder;
  FormServicesOf<PrinterT> f(std::in_place, std::forward<Args>(args)...);
  f.open_dialog.answer = unit;
  TForm1 form(f.Services());
  form.CheckBox2.SetChecked(true);
  form.CheckBox3.SetChecked(true);
  form.CheckBox4.SetChecked(false);
  form.BitBtn1Click();
  return form.Edit1.Text;
}

TEST_F(CupsPrinterTest, AListingsJobIsThePdfFileOfThatListingButForWhereItsPagesLie) {
  TempDir& dir = files;
  std::ifstream in(QPL_SOURCE_DIR "/tests/golden/input/unit-boxed-numbered.pas");
  const std::string unit = dir.Write("Demo.pas", std::string(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>()));
  for (PaperSize paper : {PaperSize::Letter, PaperSize::A4}) {
    SCOPED_TRACE(PaperName(paper));
    const std::string pdf = dir / "out.pdf";
    ASSERT_EQ(PrintUnit<PdfPrinter>(unit, pdf, paper), "Done!");
    const std::size_t before = Jobs().size();
    ASSERT_EQ(PrintUnit<CupsPrinter>(unit, "office", paper), "Done!");
    const std::vector<CupsRequest> jobs = Jobs();
    ASSERT_EQ(jobs.size(), before + 1);
    const std::string& job = jobs.back().document;
    const std::string file = ReadFileBytes(pdf);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(jobs.back().attributes.at("job-name"), "Demo.pas");
    EXPECT_LE(job.size(), file.size() * 3 / 2);
    if (paper == PaperSize::Letter) {
      // The queue names no margins for Letter: the pages lie as in the file.
      EXPECT_TRUE(job == file) << "the job differs from the PDF file";
      continue;
    }
    // On A4 each page's content starts by moving it to the printable area's
    // corner, 14 pt by 10 pt in, scaled by 569/576; nothing else differs.
    const std::regex placement("stream\n0\\.987[89] 0 0 0\\.987[89] 14(\\.[0-9]+)? [0-9.]+ cm\n");
    const std::string inflated = Inflated(job);
    const auto pages = std::distance(
        std::sregex_iterator(inflated.begin(), inflated.end(), placement), std::sregex_iterator());
    EXPECT_EQ(pages, std::stoi(PdfInfo(pdf)["Pages"]));
    EXPECT_TRUE(std::regex_replace(inflated, placement, "stream\n") == Inflated(file))
        << "the job differs from the PDF file in more than the pages' placement";
    // Drawn there: the frame's top left corner, at 300 dpi, 14 by 10 pt in.
    const std::string spooled = dir / "job.pdf";
    std::ofstream(spooled, std::ios::binary) << job;
    const std::vector<PdfWord> words = PdfWords(spooled), full = PdfWords(pdf);
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(words.front().text, full.front().text);
    const double scale = 569.0 / 576;
    EXPECT_NEAR(words.front().x_min, 14 * 300.0 / 72 + full.front().x_min * scale, 3);
    EXPECT_NEAR(words.front().y_min, 10 * 300.0 / 72 + full.front().y_min * scale, 3);
  }
  EXPECT_TRUE(SpoolEmpty());
}

}  // namespace
}  // namespace qpl::test
