#pragma once
// qpl-print's CUPS printing lives in a module of its own (qpl-print-cups.so),
// loaded only when a command prints to a printer, so that writing a PDF never
// loads Qt. The module starts Qt's GUI application (offscreen unless
// QT_QPA_PLATFORM says otherwise) and makes QtPrinter's CUPS printers.

#include <memory>
#include <string>

#include "platform/canvas.h"
#include "platform/cups_job.h"
#include "platform/paper.h"

namespace qpl::cli {

// The module's one entry point, by this name: a new printer, or nullptr with
// the reason in *error. The module has its own copy of the platform code, and
// so of the stop request (stop.h): stop_requested gives it the program's, so
// that a signal also stops a job that is being sent.
inline constexpr char kCupsModuleEntry[] = "qpl_print_cups_printer";
using CupsModuleEntry = Printer* (*)(const std::string& printer_name, PaperSize paper,
                                     const CupsJobOptions& job,
                                     bool (*stop_requested)(int* signal_number),
                                     std::string* error);

// A CUPS printer by name (empty: the default printer) from the module, which is
// looked for beside the program (a build tree) and then in its installed
// folder. A module that cannot be loaded, or a printer that cannot be made,
// is an EInOutError with the reason.
std::unique_ptr<Printer> LoadCupsPrinter(const std::string& printer_name, PaperSize paper,
                                         const CupsJobOptions& job);

}  // namespace qpl::cli
