#pragma once
// The file lifecycle every printer that writes a command into one PDF file keeps
// (PdfPrinter), checked the same way for each.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/paper.h"
#include "printing/canvas.h"
#include "support/form_fixture.h"

namespace qpl::test {

// A printer that writes every document of a command into the PDF file at path.
using PdfFilePrinterFactory =
    std::function<std::unique_ptr<Printer>(const std::string& path, PaperSize paper)>;

// Prints three documents ("first"; "second" and "third" on two pages) as one
// command to dir/out.pdf, checking that no file is there before the command ends
// and that the PDF then holds the three pages and nothing else is left in dir.
// Returns the PDF's pdfinfo fields.
std::map<std::string, std::string> ExpectACommandsDocumentsInOnePdf(
    const PdfFilePrinterFactory& make, PaperSize paper);

// Over an earlier output, ends a command in each way it can end (well, failed,
// aborted, with no document): only one that ends well replaces the output, no
// temporary file is left, and the next command of the same printer starts afresh.
// after_abort checks the printer just aborted; next_text, unless null, is drawn on
// the next command's page and read back.
void ExpectOnlyACommandThatEndsWellReplacesTheOutput(
    const PdfFilePrinterFactory& make, PaperSize paper,
    const std::function<void(Printer&)>& after_abort, const char* next_text);

// A printer dropped while a document is open leaves no file behind.
void ExpectADroppedPrinterLeavesNoFile(const PdfFilePrinterFactory& make);

}  // namespace qpl::test
