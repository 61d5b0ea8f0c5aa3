// The GUI: the main window over the desktop's printer, dialogs and help viewer.
//
//   qpl [FILE]            the window; with FILE chosen, Print skips the file chooser
//   qpl --help | --version

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_dialogs.h"
#include "gui/quit_on_signals.h"
#include "gui/window_arguments.h"
#include "gui/window_state.h"
#include "host/errors.h"
#include "host/help_folders.h"
#include "host/runtime.h"

int main(int argc, char** argv) {
  // --help and --version answer before anything else is made: no window, no
  // display needed, and no settings file written.
  switch (qpl::EarlyAnswer(std::vector<std::string>(argv, argv + argc))) {
    case qpl::WindowAnswer::Help:
      std::fputs(qpl::WindowUsage(), stdout);
      return 0;
    case qpl::WindowAnswer::Version:
      std::puts("qpl " QPL_VERSION);
      return 0;
    case qpl::WindowAnswer::None:
      break;
  }
  // An unknown option is said before Qt would need a display to start.
  const qpl::WindowFile early =
      qpl::FileArgument(qpl::WithoutQtOptions(std::vector<std::string>(argv, argv + argc)), "");
  if (early.error) {
    std::fprintf(stderr, "qpl: %s\nTry 'qpl --help'.\n", early.error->c_str());
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("qpl");
  std::vector<std::string> args;
  for (const QString& a : QApplication::arguments())
    args.push_back(QFile::encodeName(a).toStdString());
  const qpl::WindowFile given = qpl::FileArgument(args, qpl::GetDir());
  if (given.error) {
    std::fprintf(stderr, "qpl: %s\nTry 'qpl --help'.\n", given.error->c_str());
    return 2;
  }
  const std::string& file = given.file;

  qpl::QtApplication application;
  qpl::WindowState state;
  qpl::DialogPrinter printer;
  qpl::QtOpenDialog open_dialog(nullptr, &state);
  qpl::QtPrintDialog print_dialog(printer, nullptr, &state);
  // SOURCE_DATE_EPOCH, when it is a number of seconds, stops every date there.
  qpl::SystemClock system_clock;
  std::optional<qpl::FixedDateClock> fixed_clock;
  try {
    if (auto t = qpl::SourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"))) fixed_clock.emplace(*t);
  } catch (const std::exception&) {
  }
  qpl::Clock& clock = fixed_clock ? static_cast<qpl::Clock&>(*fixed_clock) : system_clock;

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
