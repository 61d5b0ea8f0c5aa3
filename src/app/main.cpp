// The GUI: the main window over the desktop's printer, dialogs and help viewer.
//
//   qpl [FILE]            the window; with FILE chosen, Print skips the file chooser
//   qpl --help | --version

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/form1.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_application.h"
#include "app/qt/qt_dialogs.h"
#include "app/qt/quit_on_signals.h"
#include "app/qt/window_state.h"
#include "platform/errors.h"
#include "platform/help_folders.h"
#include "platform/runtime.h"

namespace {

constexpr const char* kUsage =
    "Usage: qpl [FILE]\n"
    "Opens the window that prints listings of Pascal projects, units, include,\n"
    "text and form files to a CUPS printer or into a PDF file. With FILE, the\n"
    "window starts with that file chosen: Print goes straight to the print dialog.\n"
    "\n"
    "      --help     show this text\n"
    "      --version  show the version\n"
    "\n"
    "The command line qpl-print prints the same listings without the window.\n";

// --help and --version answer before anything else is made: no window, no
// display needed, and no settings file written.
bool Answered(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      status = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::puts("qpl " QPL_VERSION);
      status = 0;
      return true;
    }
  }
  return false;
}

// The file of the command line, once Qt has taken its own options; false on a
// usage error, reported.
bool FileArgument(const QStringList& args, std::string& file) {
  bool options_end = false;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && a.size() > 1 && a.startsWith('-')) {
      std::fprintf(stderr, "qpl: unknown option '%s'\nTry 'qpl --help'.\n",
                   QFile::encodeName(a).constData());
      return false;
    }
    if (!file.empty()) {
      std::fprintf(stderr, "qpl: one file at a time\nTry 'qpl --help'.\n");
      return false;
    }
    file = QFile::encodeName(a).toStdString();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; Answered(argc, argv, status)) return status;
  QApplication app(argc, argv);
  QApplication::setApplicationName("qpl");
  std::string file;
  if (!FileArgument(QApplication::arguments(), file)) return 2;
  if (!file.empty() && file[0] != '/') file = qpl::GetDir() + "/" + file;

  qpl::QtApplication application;
  qpl::WindowState state;
  qpl::DialogPrinter printer;
  qpl::QtOpenDialog open_dialog(nullptr, &state);
  qpl::QtPrintDialog print_dialog(printer, nullptr, &state);
  qpl::SystemClock clock;

  qpl::FormServices services;
  services.printer = &printer;
  services.application = &application;
  services.open_dialog = &open_dialog;
  services.print_dialog = &print_dialog;
  services.clock = &clock;
  services.help_folders = qpl::HelpFoldersFor(qpl::ExecutablePath());
  qpl::TForm1 form(services);
  qpl::MainWindow window(form, application);
  open_dialog.SetOwner(&window);
  print_dialog.SetOwner(&window);
  // A signal ends the window as its close box does, a running print stopped
  // first; the exit status then tells the signal, as a shell expects.
  qpl::QuitOnSignals on_signals([&](int) {
    window.close();
    if (!form.Busy()) QApplication::quit();
  });
  if (!file.empty()) open_dialog.Preset(file);

  // A settings file that cannot be written is reported; the window opens with
  // the options already read.
  try {
    form.FormCreate();
  } catch (const std::exception& e) {
    application.ShowError(e.what());
  }
  window.Refresh();
  window.show();
  const int status = app.exec();
  return on_signals.Signal() != 0 ? 128 + on_signals.Signal() : status;
}
