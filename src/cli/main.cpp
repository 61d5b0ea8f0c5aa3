// qpl-print: the Print command of the main window, with the file and the printer
// chosen on the command line instead of in dialogs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/options.h"
#include "cli/command_line.h"
#include "cli/form_to_text.h"
#include "platform/pdf_printer.h"
#include "platform/qt_printer.h"

namespace qpl::cli {
namespace {

// Why a file cannot be read, or nothing when it can.
std::optional<std::string> UnreadableFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular)
    return std::string(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  return std::nullopt;
}

// Relative names are taken from where the command was started: the Print command
// makes the printed file's folder the current one.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

// Writes the status line to stderr as it changes, and a progress bar below it
// when stderr is a terminal.
class TerminalView {
 public:
  TerminalView(const TForm1& form, bool quiet)
      : form_(form), quiet_(quiet), bar_(!quiet && ::isatty(STDERR_FILENO)) {}

  void Update() {
    if (quiet_) return;
    const std::string& status = form_.Edit1.Text;
    if (status != shown_) {
      shown_ = status;
      ClearBar();
      std::fprintf(stderr, "%s\n", status.c_str());
      DrawBar();
    }
  }

  void Progress(int percent) {
    percent_ = percent;
    Update();
    DrawBar();
  }

  // The command ended: no bar is left behind on the terminal.
  void Finish() {
    Update();
    ClearBar();
    std::fflush(stderr);
  }

 private:
  void DrawBar() {
    if (!bar_ || percent_ <= 0) return;
    constexpr int kWidth = 40;
    const int filled = percent_ * kWidth / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
                       std::to_string(percent_) + "%";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    bar_shown_ = true;
  }
  void ClearBar() {
    if (!bar_shown_) return;
    std::fputs("\r\033[K", stderr);
    bar_shown_ = false;
  }

  const TForm1& form_;
  const bool quiet_;
  const bool bar_;
  bool bar_shown_ = false;
  int percent_ = 0;
  std::string shown_;
};

TCheckBox& BoxOf(TForm1& form, OptionBox box) {
  switch (box) {
    case OptionBox::IncludeDfm:
      return form.CheckBox1;
    case OptionBox::Boxed:
      return form.CheckBox2;
    case OptionBox::Numbered:
      return form.CheckBox3;
    case OptionBox::Summary:
      return form.CheckBox4;
    case OptionBox::DbStructure:
      break;
  }
  return form.CheckBox5;
}

// The options as start-up reads them from the settings file (never written
// here), then the user's flags in the order given. Everything goes through the
// check boxes so that their click handlers keep DB Structure and Include DFM
// consistent.
void ApplyOptions(TForm1& form, const CommandLine& cl) {
  ReadOptionSettings(form, SettingsPath(form.services()));
  for (const auto& [box, on] : cl.flags) BoxOf(form, box).SetChecked(on);
}

// Qt's own notes (a missing runtime folder of the offscreen platform and the like)
// are no news for the user of a command line tool; its real failures still show.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "qpl-print: %s\n", message.toLocal8Bit().constData());
}

int Print(CommandLine cl) {
  if (cl.files.size() > 1 || cl.files.front() == kStdStream ||
      (cl.output && *cl.output == kStdStream)) {
    std::fprintf(stderr, "qpl-print: one named file at a time\n");
    return 2;
  }
  // The fonts and the PDF writer need a QGuiApplication, and there may be no display.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietQtMessages);
  static int qt_argc = 1;
  static char qt_name[] = "qpl-print";
  static char* qt_argv[] = {qt_name, nullptr};
  QGuiApplication qt(qt_argc, qt_argv);

  if (cl.output) cl.output = Absolute(*cl.output);
  if (cl.trace) cl.trace = Absolute(*cl.trace);
  if (cl.settings) cl.settings = Absolute(*cl.settings);
  const PaperSize paper = cl.paper.value_or(SystemPaper());

  // A file that is not there is reported by its name; it prints nothing.
  if (auto error = UnreadableFile(cl.files.front())) {
    std::fprintf(stderr, "qpl-print: %s: %s\n", cl.files.front().c_str(), error->c_str());
    return 1;
  }

  std::ofstream trace;
  if (cl.trace) {
    trace.open(*cl.trace, std::ios::binary | std::ios::trunc);
    if (!trace) {
      std::fprintf(stderr, "qpl-print: cannot write the trace file \"%s\"\n", cl.trace->c_str());
      return 3;
    }
  }

  std::unique_ptr<Printer> printer;
  if (cl.output)
    printer = std::make_unique<PdfPrinter>(*cl.output, paper);
  else
    printer = QtPrinter::ToCups(cl.printer.value_or(""), paper);
  if (cl.trace) printer->GetCanvas().SetTrace(&trace);

  HeadlessApplication application;
  ScriptedOpenDialog open_dialog;
  open_dialog.answer = Absolute(cl.files.front());
  open_dialog.change_folder = true;
  ScriptedPrintDialog print_dialog;
  SystemClock clock;
  FormServices services;
  services.printer = printer.get();
  services.application = &application;
  services.open_dialog = &open_dialog;
  services.print_dialog = &print_dialog;
  services.clock = &clock;
  services.settings_path = cl.settings.value_or("");

  TForm1 form(services);
  TerminalView view(form, cl.quiet);
  application.on_process = [&] { view.Update(); };
  form.Gauge1.OnChange = [&](int percent) { view.Progress(percent); };

  try {
    ApplyOptions(form, cl);
    form.BitBtn1Click();
  } catch (const std::exception& e) {
    view.Finish();
    std::fprintf(stderr, "qpl-print: %s\n", e.what());
    return 3;
  }
  view.Finish();
  if (trace.is_open()) {
    trace.flush();
    if (!trace) {
      std::fprintf(stderr, "qpl-print: cannot write the trace file \"%s\"\n", cl.trace->c_str());
      return 3;
    }
  }
  // Anything but "Done!" is one of the listings' failure messages.
  return form.Edit1.Text == "Done!" ? 0 : 1;
}

}  // namespace
}  // namespace qpl::cli

int main(int argc, char** argv) {
  using namespace qpl::cli;
  ParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.error) {
    std::fprintf(stderr, "qpl-print: %s\n%s\n", parsed.error->c_str(), kHelpHint);
    return 2;
  }
  switch (parsed.line.action) {
    case Action::Help:
      std::fputs(UsageText(), stdout);
      return 0;
    case Action::Version:
      std::puts("qpl-print " QPL_VERSION);
      return 0;
    case Action::FormToText:
      return qpl::FormToText(parsed.line.files.front());
    case Action::Print:
      break;
  }
  if (parsed.line.settings) {
    if (auto error = UnreadableFile(*parsed.line.settings)) {
      std::fprintf(stderr, "qpl-print: cannot read the settings file \"%s\": %s\n%s\n",
                   parsed.line.settings->c_str(), error->c_str(), kHelpHint);
      return 2;
    }
  }
  return Print(std::move(parsed.line));
}
