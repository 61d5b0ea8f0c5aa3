// qpl-print: the Print command of the main window, with the file and the printer
// chosen on the command line instead of in dialogs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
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
#include "cli/failure_report.h"
#include "cli/form_to_text.h"
#include "cups/cups_printer.h"
#include "formats/ini_file.h"
#include "host/errors.h"
#include "host/file_io.h"
#include "host/output_file.h"
#include "host/runtime.h"
#include "host/source_changes.h"
#include "host/stop.h"
#include "pdf/pdf_printer.h"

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
    if (*cl.output == *cl.trace || (a && b && *a == *b) ||
        (*cl.output != kStdStream && *cl.trace != kStdStream &&
         FinalName(*cl.output) == FinalName(*cl.trace)))
      return "the output \"" + *cl.output + "\" is also the trace \"" + *cl.trace + "\"";
  }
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
    // "Done!" is the command's last word: said by Finish, once the output is in place.
    if (form_.LastOutcome() == CommandOutcome::kDone && !finishing_) return;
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

  // A line of its own (a job's request id), the bar drawn again below it.
  void Say(const std::string& line) {
    if (quiet_) return;
    ClearBar();
    std::fprintf(stderr, "%s\n", line.c_str());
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
  if (cl.font) form.BodyFontName = BodyFontNameOf(*cl.font);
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

// Why an output cannot be written where it is to go, or nothing: a folder, or
// a name in a folder that is not there or not writable. Asked before anything
// is laid out, so that a long listing is not made for nothing.
std::optional<std::string> UnwritableOutput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return SystemReason(EISDIR);
    // Written in place (a device, a FIFO) or replaced in its folder.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
  }
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &st) != 0) return SystemReason(errno);
  if (!S_ISDIR(st.st_mode)) return SystemReason(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return SystemReason(errno);
  return std::nullopt;
}

// The first output of the command (-o, --trace) that cannot be written where it
// is to go, as a message; nothing when both can.
std::optional<std::string> UnwritableOutputs(const CommandLine& cl) {
  struct Output {
    const char* what;
    const std::optional<std::string>& name;
  };
  for (const Output& out : {Output{"PDF", cl.output}, Output{"trace", cl.trace}}) {
    if (!out.name || *out.name == kStdStream) continue;
    if (auto why = UnwritableOutput(*out.name))
      return "cannot write the " + std::string(out.what) + " \"" + *out.name + "\": " + *why;
  }
  return std::nullopt;
}

// A command that names neither a PDF nor a printer prints on the queue that the
// environment names, as lp does; returns the variable that named it, or "".
std::string TakePrinterOfEnvironment(CommandLine& cl) {
  if (cl.output || cl.printer) return "";
  auto named = PrinterOfEnvironment();
  if (!named) return "";
  cl.printer = named->name;
  return named->variable;
}

// Each job a queue takes, told its queue and id.
using JobSent = std::function<void(const std::string& queue, int id)>;

// One file of the command: where it is read from and what the user calls it.
struct InputFile {
  std::string argument;  // as given on the command line
  std::string path;      // absolute
  std::string shown;     // the display name; empty: the path
  bool standard_input = false;
};

// The trace, an output like the PDF: put in place when the command ends.
class TraceOutput {
 public:
  explicit TraceOutput(const std::string& name)
      : file_(name, "the trace file"), buf_(file_), stream_(&buf_) {}
  std::ostream& stream() { return stream_; }
  // Puts the trace in place; the reason when that fails.
  std::optional<std::string> Commit() {
    stream_.flush();
    std::string why = buf_.Error();
    if (why.empty()) {
      try {
        file_.Commit();
      } catch (const std::exception& e) {
        why = e.what();
      }
    }
    if (why.empty()) return std::nullopt;
    return why;
  }

 private:
  OutputFile file_;
  OutputFileBuf buf_;
  std::ostream stream_;
};

// The exit status of a command that a signal stopped: 128 plus the signal, as a
// shell reports a process that the signal ended.
int StoppedStatus(const CommandEnding& ending) {
  return ending.signal_number > 0 ? 128 + ending.signal_number : 1;
}

void ShowError(const std::string& message) {
  std::fprintf(stderr, "qpl-print: %s\n", message.c_str());
}

// Every name is taken from where the command started: printing a file makes
// its folder the current one.
void MakeNamesAbsolute(CommandLine& cl) {
  if (cl.output && *cl.output != kStdStream) cl.output = Absolute(*cl.output);
  if (cl.trace && *cl.trace != kStdStream) cl.trace = Absolute(*cl.trace);
  if (cl.settings) cl.settings = Absolute(*cl.settings);
}

std::vector<InputFile> InputsOf(const CommandLine& cl) {
  std::vector<InputFile> inputs;
  for (const std::string& f : cl.files) inputs.push_back({f, Absolute(f), "", f == kStdStream});
  return inputs;
}

std::vector<std::string> NamedInputs(const std::vector<InputFile>& inputs) {
  std::vector<std::string> named;
  for (const InputFile& in : inputs)
    if (!in.standard_input) named.push_back(in.path);
  return named;
}

// From here on, a file the command reads that is one of its outputs ends it.
void ProtectOutputs(const CommandLine& cl) {
  if (cl.output && *cl.output != kStdStream) ProtectOutput(*cl.output);
  if (cl.trace && *cl.trace != kStdStream) ProtectOutput(*cl.trace);
}

// Standard input, if it is among the files, into a file of the private folder.
void SpoolInputs(const CommandLine& cl, std::vector<InputFile>& inputs,
                 std::optional<PrivateFolder>& folder) {
  for (InputFile& in : inputs) {
    if (!in.standard_input) continue;
    if (!folder) folder.emplace();
    in.path = *folder / ("stdin." + (cl.stdin_kind.empty() ? "txt" : cl.stdin_kind));
    in.shown = cl.title.value_or("stdin");
    SpoolStandardInput(in.path);
  }
}

// The PDF printer of -o, with what the command line asks of it.
std::unique_ptr<Printer> MakePdfPrinter(const CommandLine& cl, PaperSize paper) {
  auto pdf = std::make_unique<PdfPrinter>(*cl.output, paper);
  pdf->SetAttachSources(cl.attach_sources);
  return pdf;
}

// The clock of the command: stopped at SOURCE_DATE_EPOCH when that is set, so
// that the same files give the same PDF; else the system's.
std::unique_ptr<Clock> CommandClock() {
  if (auto t = SourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH")))
    return std::make_unique<FixedDateClock>(*t);
  return std::make_unique<SystemClock>();
}

// What the command line adds to the window's services.
struct CommandServices {
  std::unique_ptr<Clock> clock;
  std::unique_ptr<ChangeSource> changes;  // nullptr without --changes
};

// Makes them from the command line and the environment, before the command
// leaves the folder it started in (--changes OLD is named from there); the
// message of a value that names nothing usable.
std::optional<std::string> MakeCommandServices(const CommandLine& cl, CommandServices& out) {
  try {
    out.clock = CommandClock();
    // An old file is the old version of one file: with more, all but the
    // first would go uncompared without a word.
    struct stat st {};
    if (cl.changes && cl.files.size() > 1 && ::stat(cl.changes->c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      return "--changes \"" + *cl.changes + "\" is the old version of one file, and " +
             std::to_string(cl.files.size()) +
             " files are given (an old folder or a revision compares several)";
    if (cl.changes) out.changes = ChangeSource::Open(*cl.changes, cl.files);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The printer the command prints on: a PDF file with -o, else a CUPS queue.
// A queue's jobs are told to on_sent once the server has taken them.
std::unique_ptr<Printer> TargetOf(const CommandLine& cl, PaperSize paper, JobSent& on_sent) {
  if (cl.output) return MakePdfPrinter(cl, paper);
  return std::make_unique<CupsPrinter>(
      cl.printer.value_or(""), paper,
      CupsJobOptions{cl.copies, cl.sides, std::nullopt, cl.job_options,
                     [&on_sent](const std::string& queue, int id) { on_sent(queue, id); }});
}

// One qpl-print command: the window's Print command over each file, on one
// printer, with the dialogs answered from the command line.
class PrintRun {
 public:
  // printer_variable: the variable that named the queue, if one did.
  PrintRun(const CommandLine& cl, const CommandServices& extras, Printer& target,
           TraceOutput* trace, std::string printer_variable, JobSent& on_sent)
      : cl_(cl),
        extras_(extras),
        trace_(trace),
        printer_variable_(std::move(printer_variable)),
        printer_(target, cl.pages),
        form_(Services(cl)),
        view_(form_, cl.quiet) {
    if (trace_) printer_.GetCanvas().SetTrace(&trace_->stream());
    // Each job the server takes is reported as lp reports it, with its pages:
    // those that reached the printer since the job before.
    on_sent = [this](const std::string& queue, int id) {
      const int pages = printer_.PagesPrinted() - pages_before_job_;
      pages_before_job_ = printer_.PagesPrinted();
      view_.Say(RequestIdLine(queue, id, pages));
    };
    application_.on_process = [this] { view_.Update(); };
    form_.Gauge1.OnChange = [this](int percent) { view_.Progress(percent); };
  }

  // Prints every file and puts the outputs in place; the exit status.
  int Run(const std::vector<InputFile>& inputs) {
    failures_.emplace(cl_.quiet, inputs.size() > 1, [this] { view_.Finish(); });
    failures_->Watch(form_);
    try {
      ApplyOptions(form_, cl_);
      for (const InputFile& in : inputs) {
        PrintFile(in);
        // A stop that came once the file was printed stops the command too.
        if (form_.LastOutcome() == CommandOutcome::kStopped || StopRequested())
          return Ended(nullptr);
      }
      return Finish();
    } catch (...) {
      return Ended(std::current_exception());
    }
  }

 private:
  FormServices Services(const CommandLine& cl) {
    FormServices services;
    services.printer = &printer_;
    services.application = &application_;
    services.open_dialog = &open_dialog_;
    services.print_dialog = &print_dialog_;
    services.clock = extras_.clock.get();
    services.changes = extras_.changes.get();
    services.changes_only = cl.changes_only;
    // No settings: the options read from an empty file, as from a missing one.
    services.settings_path = cl.no_settings ? "/dev/null" : cl.settings.value_or("");
    return services;
  }

  // A file that is not there, or that no listing prints, is reported by its
  // name; the others still print.
  void PrintFile(const InputFile& in) {
    if (!in.standard_input) {
      if (auto error = UnreadableFile(in.path)) return NotPrinted(in, *error);
      if (!TForm1::KindOfPath(in.path)) return NotPrinted(in, "Can't print this file...");
    }
    failures_->StartFile(in.argument);
    open_dialog_.answer = in.path;
    open_dialog_.DisplayName = in.shown;
    // Standard input has no folder of its own: a project read from it finds
    // its units from where the command started.
    open_dialog_.change_folder = !in.standard_input;
    form_.FirstRunningPage = printer_.PagesLaidOut() + 1;
    form_.BitBtn1Click();
    // Any other ending than these shows one of the listings' failure messages:
    // said again as a message of the program, naming the file it is about,
    // unless it was said as it happened.
    const CommandOutcome outcome = form_.LastOutcome();
    if (outcome != CommandOutcome::kDone && outcome != CommandOutcome::kStopped &&
        !FailureReport::Said(outcome))
      NotPrinted(in, form_.Edit1.Text);
  }

  void NotPrinted(const InputFile& in, const std::string& why) {
    view_.Finish();
    ShowError(in.argument + ": " + why);
    status_ = 1;
  }

  // Every file was printed, or said why not: the outputs are put in place.
  int Finish() {
    // The last listing's lines and lists are not read again: they give back
    // their room before the PDF's last objects (outline, links) are written.
    for (TStrings* list :
         {&form_.UnitList, &form_.TableList, &form_.ProcedureList, &form_.RecordList,
          &form_.VariableList, &form_.ConstantList, &form_.LineBuffer})
      list->Clear();
    // "Done!" shows only once the PDF is in place.
    printer_.Finish(true);
    if (auto why = CommitTrace()) {
      view_.Abandon();
      ShowError(*why);
      // A trace to a FIFO waits for its reader: a signal may end that wait.
      return StopRequested() ? StoppedStatus(EndingOf(nullptr)) : 3;
    }
    view_.Finish();
    if (!cl_.pages.empty() && printer_.PagesLaidOut() > 0 && printer_.PagesPrinted() == 0) {
      ShowError("none of the " + std::to_string(printer_.PagesLaidOut()) +
                " pages is among --pages");
      status_ = 1;
    }
    return std::max(status_, failures_->Status());
  }

  // The command ended early, by error (null: a stop that a file's Print
  // command ended with); the exit status.
  int Ended(const std::exception_ptr& error) {
    const CommandEnding ending = EndingOf(error);
    // An ending after the last status takes back a "Done!": the status is not
    // shown again. Otherwise it names the file that failed, or says "Stopped".
    if (form_.LastOutcome() == CommandOutcome::kDone)
      view_.Abandon();
    else
      view_.Finish();
    if (!ending.keeps_finished) {
      // Nothing of the command stays: the trace goes with the PDF.
      printer_.CancelCommand();
      printer_.Finish(false);
      if (ending.outcome == CommandOutcome::kStopped) return StoppedStatus(ending);
      ShowError(AboutPrinter(ending.message));
      return 3;
    }
    // The documents finished before the failure are kept, and the trace.
    try {
      printer_.Finish(false);
    } catch (const std::exception& also) {
      ShowError(also.what());
    }
    const auto trace_lost = CommitTrace();
    if (trace_lost) ShowError(*trace_lost);
    ShowError(AboutPrinter(ending.message));
    return trace_lost && StopRequested() ? StoppedStatus(EndingOf(nullptr)) : 3;
  }

  // A failure about a queue that the environment named says so.
  std::string AboutPrinter(const std::string& message) const {
    return printer_variable_.empty() ? message
                                     : NamingVariable(message, *cl_.printer, printer_variable_);
  }

  std::optional<std::string> CommitTrace() { return trace_ ? trace_->Commit() : std::nullopt; }

  const CommandLine& cl_;
  const CommandServices& extras_;
  TraceOutput* const trace_;
  const std::string printer_variable_;
  int pages_before_job_ = 0;
  CommandPrinter printer_;
  HeadlessApplication application_;
  ScriptedOpenDialog open_dialog_;
  ScriptedPrintDialog print_dialog_;
  TForm1 form_;
  TerminalView view_;
  std::optional<FailureReport> failures_;
  int status_ = 0;
};

// Opens /dev/null on each standard stream that is closed, so that no file the
// command opens later takes its number (a PDF meant for standard output would go
// into the command's own temporary file). Returns whether standard output was
// closed: writing there is then a write error.
bool ReserveStandardStreams() {
  bool stdout_closed = false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  return stdout_closed;
}

int Print(CommandLine cl, bool stdout_closed) {
  // The user's characters and messages, as the window has them (Qt sets the whole
  // locale when it starts). Neither printer needs Qt, nor any other part of the
  // locale: dates, numbers and error texts are written in the C locale's forms,
  // and the paper is looked up by its own rules. Each part costs a file to load.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  StopOnSignals();
  // A reader that goes away (-o - | head) makes the write fail, a write error
  // like any other, instead of ending the command before it cleans up.
  std::signal(SIGPIPE, SIG_IGN);
  const bool to_stdout = cl.output && *cl.output == kStdStream;
  if (stdout_closed && (to_stdout || (cl.trace && *cl.trace == kStdStream))) {
    ShowError(std::string("Cannot write the ") + (to_stdout ? "PDF file" : "trace file") +
              " to standard output: " + SystemReason(EBADF));
    return 3;
  }
  if (auto refused = UnwritableOutputs(cl)) {
    ShowError(*refused);
    return 3;
  }
  CommandServices extras;
  if (auto error = MakeCommandServices(cl, extras)) {
    ShowError(*error);
    return 2;
  }
  MakeNamesAbsolute(cl);
  // The system's paper is looked up (a file, a locale) only when none is given.
  const PaperSize paper = cl.paper ? *cl.paper : SystemPaper();
  std::vector<InputFile> inputs = InputsOf(cl);
  if (auto refused = OutputRefused(cl, NamedInputs(inputs))) {
    ShowError(*refused);
    return 2;
  }
  ProtectOutputs(cl);

  std::string printer_variable = TakePrinterOfEnvironment(cl);
  JobSent on_sent = [](const std::string&, int) {};
  std::optional<TraceOutput> trace;
  std::optional<PrivateFolder> folder;
  std::unique_ptr<Printer> target;
  try {
    if (cl.trace) trace.emplace(*cl.trace);
    SpoolInputs(cl, inputs, folder);
    if (extras.changes)
      for (const InputFile& in : inputs)
        if (in.standard_input)
          extras.changes->PassOverStandardInput(
              std::filesystem::absolute(in.path).lexically_normal().string());
    target = TargetOf(cl, paper, on_sent);
  } catch (const std::exception& e) {
    const CommandEnding ending = EndingOf(std::current_exception());
    if (ending.outcome == CommandOutcome::kStopped) return StoppedStatus(ending);
    ShowError(printer_variable.empty() ? std::string(e.what())
                                       : NamingVariable(e.what(), *cl.printer, printer_variable));
    return 3;
  }
  return PrintRun(cl, extras, *target, trace ? &*trace : nullptr, std::move(printer_variable),
                  on_sent)
      .Run(inputs);
}

}  // namespace
}  // namespace qpl::cli

int main(int argc, char** argv) {
  using namespace qpl::cli;
  const bool stdout_closed = ReserveStandardStreams();
  ParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                        ::isatty(STDIN_FILENO) == 1);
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
      if (stdout_closed) {
        std::fprintf(stderr, "qpl-print: cannot write the text form to standard output: %s\n",
                     qpl::SystemReason(EBADF).c_str());
        return 1;
      }
      return qpl::FormToText(parsed.line.files.front());
    case Action::Print:
      break;
  }
  // A PDF is no text for a terminal: it would only garble it.
  if (parsed.line.output && *parsed.line.output == kStdStream && ::isatty(STDOUT_FILENO) == 1) {
    std::fprintf(stderr,
                 "qpl-print: standard output is a terminal, not a place for a PDF (-o -)\n%s\n",
                 kHelpHint);
    return 2;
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
  return Print(std::move(parsed.line), stdout_closed);
}
