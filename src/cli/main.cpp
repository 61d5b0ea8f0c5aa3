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
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "app/options.h"
#include "cli/command_line.h"
#include "cli/command_printer.h"
#include "cli/cups_module.h"
#include "cli/form_to_text.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/output_file.h"
#include "platform/pdf_printer.h"
#include "platform/runtime.h"
#include "platform/stop.h"

namespace qpl::cli {
namespace {

// Why a file cannot be read, or nothing when it can. A FIFO is opened without
// waiting for a writer, and refused like a device or a folder.
std::optional<std::string> UnreadableFile(const std::string& path) {
  FileDescriptor fd = OpenFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd.Valid()) return SystemReason(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return SystemReason(errno);
  if (S_ISDIR(st.st_mode)) return SystemReason(EISDIR);
  if (S_ISFIFO(st.st_mode)) return std::string("it is a FIFO, not a regular file");
  if (!S_ISREG(st.st_mode)) return std::string("it is a device, not a regular file");
  return std::nullopt;
}

// The file that path names, through symlinks; nullopt when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdOf(const std::string& path) {
  struct stat st {};
  if (path == kStdStream || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// An output (-o, --trace) that is a file to print, or both outputs one file:
// the message, before anything is printed.
std::optional<std::string> OutputRefused(const CommandLine& cl,
                                         const std::vector<std::string>& printed) {
  struct Output {
    const char* what;
    const std::optional<std::string>& name;
  };
  const Output outputs[] = {{"output", cl.output}, {"trace", cl.trace}};
  for (const Output& out : outputs) {
    if (!out.name) continue;
    const auto out_id = FileIdOf(*out.name);
    if (!out_id) continue;
    for (const std::string& file : printed) {
      const auto id = FileIdOf(ResolveHostPath(file).value_or(file));
      if (id && *id == *out_id)
        return "the " + std::string(out.what) + " \"" + *out.name + "\" is the file to print \"" +
               file + "\"";
    }
  }
  if (cl.output && cl.trace) {
    const auto a = FileIdOf(*cl.output), b = FileIdOf(*cl.trace);
    if (*cl.output == *cl.trace || (a && b && *a == *b))
      return "the output \"" + *cl.output + "\" is also the trace \"" + *cl.trace + "\"";
  }
  return std::nullopt;
}

// The exit status of a command that a signal stopped: 128 plus the signal, as a
// shell reports a process that the signal ended.
int StoppedStatus() {
  const int signal_number = StopSignal();
  return signal_number > 0 ? 128 + signal_number : 1;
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
    // "Done!" is the command's last word: said by Finish, once the output is in place.
    if (status == "Done!" && !finishing_) return;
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

  // The command failed after its last status: the bar goes, the status is not
  // shown (it may be a "Done!" that the failure took back).
  void Abandon() {
    ClearBar();
    std::fflush(stderr);
  }

  // The command ended: no bar is left behind on the terminal.
  void Finish() {
    finishing_ = true;
    Update();
    finishing_ = false;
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
  bool finishing_ = false;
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
  if (cl.syntax) form.Syntax = *cl.syntax;
  if (cl.xref) form.CrossReference = *cl.xref;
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
                        pattern.substr(0, pattern.rfind('/')) + "\": " + SystemReason(errno));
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
  StopOnSignals();

  const bool to_stdout = cl.output && *cl.output == kStdStream;
  if (cl.output && !to_stdout) cl.output = Absolute(*cl.output);
  if (cl.trace && *cl.trace != kStdStream) cl.trace = Absolute(*cl.trace);
  if (cl.settings) cl.settings = Absolute(*cl.settings);
  const PaperSize paper = cl.paper.value_or(SystemPaper());

  // Every name is taken from where the command started: printing a file makes
  // its folder the current one.
  std::vector<InputFile> inputs;
  bool needs_folder = false;
  for (const std::string& f : cl.files) {
    InputFile in{f, Absolute(f), "", f == kStdStream};
    needs_folder = needs_folder || in.standard_input;
    inputs.push_back(std::move(in));
  }

  {
    std::vector<std::string> named;
    for (const InputFile& in : inputs)
      if (!in.standard_input) named.push_back(in.path);
    if (auto refused = OutputRefused(cl, named)) {
      std::fprintf(stderr, "qpl-print: %s\n", refused->c_str());
      return 2;
    }
  }
  // From here on, a file the command reads that is one of its outputs ends it.
  if (cl.output && *cl.output != kStdStream) ProtectOutput(*cl.output);
  if (cl.trace && *cl.trace != kStdStream) ProtectOutput(*cl.trace);

  // The trace is an output like the PDF: put in place when the command ends.
  std::unique_ptr<OutputFile> trace_file;
  std::unique_ptr<OutputFileBuf> trace_buf;
  std::unique_ptr<std::ostream> trace;
  if (cl.trace) {
    try {
      trace_file = std::make_unique<OutputFile>(*cl.trace, "the trace file");
    } catch (const PlatformError& e) {
      std::fprintf(stderr, "qpl-print: %s\n", e.what());
      return 3;
    }
    trace_buf = std::make_unique<OutputFileBuf>(*trace_file);
    trace = std::make_unique<std::ostream>(trace_buf.get());
  }
  // Puts the trace in place; false (with the message shown) when that fails.
  auto commit_trace = [&]() -> bool {
    if (!trace) return true;
    trace->flush();
    std::string why = trace_buf->Error();
    if (why.empty()) {
      try {
        trace_file->Commit();
      } catch (const std::exception& e) {
        why = e.what();
      }
    }
    if (why.empty()) return true;
    std::fprintf(stderr, "qpl-print: %s\n", why.c_str());
    return false;
  };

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
      target = std::make_unique<PdfPrinter>(*cl.output, paper);
    else
      target = LoadCupsPrinter(cl.printer.value_or(""), paper,
                               {cl.copies, cl.sides, std::nullopt, cl.job_options});
  } catch (const std::exception& e) {
    if (StopRequested()) return StoppedStatus();
    std::fprintf(stderr, "qpl-print: %s\n", e.what());
    return 3;
  }
  CommandPrinter printer(*target, cl.pages);
  if (trace) printer.GetCanvas().SetTrace(trace.get());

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
      if (StopRequested()) {
        // Nothing of a stopped command stays: the trace goes with the PDF.
        view.Finish();
        printer.CancelCommand();
        printer.Finish(false);
        return StoppedStatus();
      }
      // Any other ending shows one of the listings' failure messages: said
      // again as a message of the program, naming the file it is about.
      if (form.LastOutcome() != CommandOutcome::kDone) {
        not_printed(in, form.Edit1.Text);
        status = 1;
      }
    }
    // The last listing's lines and lists are not read again: they give back
    // their room before the PDF's last objects (outline, links) are written.
    for (TStrings* list : {&form.UnitList, &form.TableList, &form.ProcedureList, &form.RecordList,
                           &form.VariableList, &form.ConstantList, &form.LineBuffer})
      list->Clear();
    // "Done!" shows only once the PDF is in place.
    printer.Finish(true);
    if (!commit_trace()) {
      view.Abandon();
      return 3;
    }
    view.Finish();
    if (!cl.pages.empty() && printer.PagesLaidOut() > 0 && printer.PagesPrinted() == 0) {
      std::fprintf(stderr, "qpl-print: none of the %d pages is among --pages\n",
                   printer.PagesLaidOut());
      status = 1;
    }
  } catch (const EOutputDropped& e) {
    // A file that is an output: nothing of the command is kept, the trace neither.
    view.Finish();
    printer.CancelCommand();
    printer.Finish(false);
    if (StopRequested()) return StoppedStatus();
    std::fprintf(stderr, "qpl-print: %s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    if (form.LastOutcome() == CommandOutcome::kDone)
      view.Abandon();
    else
      view.Finish();  // the status names the file that failed
    if (StopRequested()) {
      printer.CancelCommand();
      printer.Finish(false);
      return StoppedStatus();
    }
    // The documents finished before the failure are kept, and the trace.
    try {
      printer.Finish(false);
    } catch (const std::exception& also) {
      std::fprintf(stderr, "qpl-print: %s\n", also.what());
    }
    commit_trace();
    std::fprintf(stderr, "qpl-print: %s\n", e.what());
    return 3;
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
    const std::string& settings = *parsed.line.settings;
    if (auto error = UnreadableFile(settings)) {
      std::fprintf(stderr, "qpl-print: cannot read the settings file \"%s\": %s\n%s\n",
                   settings.c_str(), error->c_str(), kHelpHint);
      return 2;
    }
    struct stat st {};
    if (::stat(settings.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) > qpl::kMaxSettingsBytes) {
      std::fprintf(stderr, "qpl-print: the settings file \"%s\" is larger than 1 MB\n%s\n",
                   settings.c_str(), kHelpHint);
      return 2;
    }
  }
  return Print(std::move(parsed.line));
}
