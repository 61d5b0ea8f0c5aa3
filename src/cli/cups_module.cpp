// The CUPS printing module of qpl-print (cups_module.h).

#include "cli/cups_module.h"

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/qt_printer.h"
#include "platform/stop.h"

namespace {

// Qt's own notes (a missing runtime folder of the offscreen platform and the like)
// are no news for the user of a command line tool; its real failures still show.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "qpl-print: %s\n", message.toLocal8Bit().constData());
}

void StartQt() {
  if (QCoreApplication::instance()) return;
  // There may be no display.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietQtMessages);
  static int argc = 1;
  static char name[] = "qpl-print";
  static char* argv[] = {name, nullptr};
  // Lives as long as the process: the printers it serves are gone by its end.
  static auto* application = new QGuiApplication(argc, argv);
  (void)application;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) qpl::Printer* qpl_print_cups_printer(
    const std::string& printer_name, qpl::PaperSize paper, const qpl::CupsJobOptions& job,
    bool (*stop_requested)(int* signal_number), std::string* error) {
  static_assert(std::is_same_v<decltype(&qpl_print_cups_printer), qpl::cli::CupsModuleEntry>);
  try {
    qpl::TakeStopRequestsFrom(stop_requested);
    StartQt();
    return qpl::QtPrinter::ToCups(printer_name, paper, job).release();
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
}
