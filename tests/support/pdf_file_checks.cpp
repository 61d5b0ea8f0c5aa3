/*
 * Drives a printer obtained from the caller's factory and judges it by the folder it leaves and by
 * the text read back from its PDF. BeginDoc and EndDoc bracket one document, while EndCommand
 * closes the whole command and its argument says whether the command went well. Every scenario
 * works in its own TempDir, so any stray file shows up in the folder's entries.
 */
#include "support/pdf_file_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/pdf_tools.h"

namespace qpl::test {

std::map<std::string, std::string> ExpectACommandsDocumentsInOnePdf(
    const PdfFilePrinterFactory& make, PaperSize paper) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  std::unique_ptr<Printer> printer = make(out, paper);
  // The reference is taken before BeginDoc and used to the end, so the printer has to keep one
  // canvas across documents and pages.
  Canvas& c = printer->GetCanvas();
  printer->BeginDoc();
  c.TextOut(300, 300, "first");
  printer->EndDoc();
  EXPECT_FALSE(std::filesystem::exists(out)) << "not before the command ends";
  printer->BeginDoc();
  c.TextOut(300, 300, "second");
  printer->NewPage();
  c.TextOut(300, 300, "third");
  printer->EndDoc();
  printer->EndCommand(true);

  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pdf"});
  auto info = PdfInfo(out);
  // One page from the first document and two from the second.
  EXPECT_EQ(info["Pages"], "3");
  EXPECT_EQ(PdfLines(out, 1), std::vector<std::string>{"first"});
  EXPECT_EQ(PdfLines(out, 2), std::vector<std::string>{"second"});
  EXPECT_EQ(PdfLines(out, 3), std::vector<std::string>{"third"});
  return info;
}

void ExpectOnlyACommandThatEndsWellReplacesTheOutput(
    const PdfFilePrinterFactory& make, PaperSize paper,
    const std::function<void(Printer&)>& after_abort, const char* next_text) {
  // The expected result is begin && !abort && ok: a good ending does not revive an aborted
  // document, and a command without a document leaves the earlier file alone.
  struct Case {
    const char* what;
    bool begin, abort, ok;
    bool replaced;
  } cases[] = {
      {"ended well", true, false, true, true},
      {"failed", true, false, false, false},
      {"aborted, then ended well", true, true, true, false},
      {"aborted and failed", true, true, false, false},
      {"began no document", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string out = dir.Write("out.pdf", "an earlier listing");
    std::unique_ptr<Printer> printer = make(out, paper);
    if (c.begin) {
      printer->BeginDoc();
      printer->GetCanvas().TextOut(300, 300, "new");
    }
    if (c.abort) {
      printer->Abort();
      // This runs before EndCommand, so it sees the printer in its aborted state. An empty
      // function is skipped, as calling one would throw.
      if (after_abort) after_abort(*printer);
    }
    if (c.begin && !c.abort) printer->EndDoc();
    printer->EndCommand(c.ok);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pdf"})
        << "no temporary file is left";
    EXPECT_EQ(ReadFileBytes(out) != "an earlier listing", c.replaced);

    // The next command of the same printer starts afresh.
    printer->BeginDoc();
    if (next_text) printer->GetCanvas().TextOut(300, 300, next_text);
    printer->EndDoc();
    printer->EndCommand(true);
    // A count of 1 shows that the page with "new" was not carried over from the first command.
    EXPECT_EQ(PdfInfo(out)["Pages"], "1");
    if (next_text) {
      EXPECT_EQ(PdfLines(out, 1), std::vector<std::string>{next_text});
    }
  }
}

void ExpectADroppedPrinterLeavesNoFile(const PdfFilePrinterFactory& make) {
  TempDir dir;
  {
    // The inner block destroys the printer with its document still open, while dir lives on to be
    // inspected.
    std::unique_ptr<Printer> printer = make(dir / "out.pdf", PaperSize::A4);
    printer->BeginDoc();
    printer->GetCanvas().TextOut(300, 300, "lost");
  }
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

}  // namespace qpl::test
