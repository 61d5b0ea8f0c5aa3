// qpl-print: the Print command of the main window, with the file and the printer
// chosen on the command line instead of in dialogs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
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
#include "cli/command_printer.h"
#include "cli/cups_module.h"
#include "cli/form_to_text.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/pdf_printer.h"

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

// The options as start-up reads them from the settings file (never written
// here), then the user's flags in the order given. Everything goes through the
// check boxes so that their click handlers keep DB Structure and Include DFM
// consistent.
void ApplyOptions(TForm1& form, const CommandLine& cl) {
  ReadOptionSettings(form, SettingsPath(form.services()));
  for (const auto& [box, on] : cl.flags) form.CheckBoxOf(box).SetChecked(on);
}

// A folder of the command's own under $TMPDIR (or /tmp), readable by its owner
// only, removed with what it holds when the command ends.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qpl-print.XXXXXX";
    if (!::mkdtemp(pattern.data()))
      throw EInOutError("Cannot make a temporary folder in \"" +
                        pattern.substr(0, pattern.rfind('/')) + "\": " + std::strerror(errno));
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Standard input into a new file at path, which the Print command can read and
// date like any other.
void SpoolStandardInput(const std::string& path) {
  FileDescriptor fd = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd.Valid()) throw EInOutError("Cannot spool standard input: " + SystemReason(errno));
  int error = CopyAll(STDIN_FILENO, fd.Get());
  if (const int closed = fd.Close(); error == 0) error = closed;
  if (error != 0) throw EInOutError("Cannot read standard input: " + SystemReason(error));
}

// Writes the finished PDF at path to standard output.
void CopyToStandardOutput(const std::string& path) {
  FileDescriptor fd = OpenFile(path, O_RDONLY);
  if (!fd.Valid()) throw EInOutError("Cannot read the PDF back: " + SystemReason(errno));
  if (const int error = CopyAll(fd.Get(), STDOUT_FILENO))
    throw EInOutError("Cannot write the PDF to standard output: " + SystemReason(error));
}

// One file of the command: where it is read from and what the user calls it.
struct InputFile {
  std::string argument;  // as given on the command line
  std::string path;      // absolute
  std::string shown;     // the display name; empty: the path
  bool standard_input = false;
};

int Print(CommandLine cl) {
  // The user's locale, as the window has it (Qt sets it when it starts). The PDF
  // printer needs no Qt; printing through CUPS loads it with its module.
  std::setlocale(LC_ALL, "");

  const bool to_stdout = cl.output && *cl.output == kStdStream;
  if (cl.output && !to_stdout) cl.output = Absolute(*cl.output);
  if (cl.trace) cl.trace = Absolute(*cl.trace);
  if (cl.settings) cl.settings = Absolute(*cl.settings);
  const PaperSize paper = cl.paper.value_or(SystemPaper());

  // Every name is taken from where the command started: printing a file makes
  // its folder the current one.
  std::vector<InputFile> inputs;
  bool needs_folder = to_stdout;
  for (const std::string& f : cl.files) {
    InputFile in{f, Absolute(f), "", f == kStdStream};
    needs_folder = needs_folder || in.standard_input;
    inputs.push_back(std::move(in));
  }

  std::ofstream trace;
  if (cl.trace) {
    trace.open(*cl.trace, std::ios::binary | std::ios::trunc);
    if (!trace) {
      std::fprintf(stderr, "qpl-print: cannot write the trace file \"%s\"\n", cl.trace->c_str());
      return 3;
    }
  }

  std::optional<PrivateFolder> folder;
  std::unique_ptr<Printer> target;
  try {
    if (needs_folder) folder.emplace();
    for (InputFile& in : inputs)
      if (in.standard_input) {
        in.path = *folder / ("stdin." + (cl.stdin_kind.empty() ? "txt" : cl.stdin_kind));
        in.shown = cl.title.value_or("stdin");
        SpoolStandardInput(in.path);
      }
    if (cl.output)
      target = std::make_unique<PdfPrinter>(to_stdout ? *folder / "stdout.pdf" : *cl.output, paper);
    else
      target = LoadCupsPrinter(cl.printer.value_or(""), paper,
                               {cl.copies, cl.sides, std::nullopt, cl.job_options});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qpl-print: %s\n", e.what());
    return 3;
  }
  CommandPrinter printer(*target, cl.pages);
  if (cl.trace) printer.GetCanvas().SetTrace(&trace);

  HeadlessApplication application;
  ScriptedOpenDialog open_dialog;
  ScriptedPrintDialog print_dialog;
  SystemClock clock;
  FormServices services;
  services.printer = &printer;
  services.application = &application;
  services.open_dialog = &open_dialog;
  services.print_dialog = &print_dialog;
  services.clock = &clock;
  services.settings_path = cl.settings.value_or("");

  TForm1 form(services);
  TerminalView view(form, cl.quiet);
  application.on_process = [&] { view.Update(); };
  form.Gauge1.OnChange = [&](int percent) { view.Progress(percent); };

  int status = 0;
  auto not_printed = [&](const InputFile& in, const std::string& why) {
    view.Finish();
    std::fprintf(stderr, "qpl-print: %s: %s\n", in.argument.c_str(), why.c_str());
    status = 1;
  };
  try {
    ApplyOptions(form, cl);
    for (const InputFile& in : inputs) {
      // A file that is not there, or that no listing prints, is reported by its
      // name; the others still print.
      if (!in.standard_input) {
        if (auto error = UnreadableFile(in.path)) {
          not_printed(in, *error);
          continue;
        }
        if (!TForm1::KindOfPath(in.path)) {
          not_printed(in, "Can't print this file...");
          continue;
        }
      }
      open_dialog.answer = in.path;
      open_dialog.DisplayName = in.shown;
      // Standard input has no folder of its own: a project read from it finds
      // its units from where the command started.
      open_dialog.change_folder = !in.standard_input;
      form.FirstRunningPage = printer.PagesLaidOut() + 1;
      form.BitBtn1Click();
      // Any other ending shows one of the listings' failure messages: said
      // again as a message of the program, naming the file it is about.
      if (form.LastOutcome() != CommandOutcome::kDone) {
        not_printed(in, form.Edit1.Text);
        status = 1;
      }
    }
    view.Finish();
    if (!cl.pages.empty() && printer.PagesLaidOut() > 0 && printer.PagesPrinted() == 0) {
      std::fprintf(stderr, "qpl-print: none of the %d pages is among --pages\n",
                   printer.PagesLaidOut());
      status = 1;
    }
    printer.Finish(true);
    if (to_stdout && std::filesystem::exists(*folder / "stdout.pdf"))
      CopyToStandardOutput(*folder / "stdout.pdf");
  } catch (const std::exception& e) {
    view.Finish();
    printer.Finish(false);
    std::fprintf(stderr, "qpl-print: %s\n", e.what());
    return 3;
  }
  if (trace.is_open()) {
    trace.flush();
    if (!trace) {
      std::fprintf(stderr, "qpl-print: cannot write the trace file \"%s\"\n", cl.trace->c_str());
      return 3;
    }
  }
  return status;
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
