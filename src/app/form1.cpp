#include "app/form1.h"

#include <exception>
#include <utility>

#include "platform/errors.h"
#include "platform/stop.h"

namespace qpl {

TForm1::TForm1(const FormServices& services) : services_(services) { SetupComponents(); }

void TForm1::SetupComponents() {
  auto place = [](TControl& c, const char* name, Bounds b, const char* hint = "") {
    c.Name = name;
    c.Geometry = b;
    c.Hint = hint;
  };
  place(Edit1, "Edit1", {8, 8, 401, 27}, "Shows the file being print only.");
  place(Gauge1, "Gauge1", {8, 40, 401, 27});
  place(Panel2, "Panel2", {8, 72, 297, 81});
  place(Panel1, "Panel1", {8, 72, 318, 81});
  place(Label2, "Label2", {16, 8, 0, 0});
  place(Label3, "Label3", {16, 32, 0, 0});
  place(Label4, "Label4", {16, 56, 0, 0});
  place(Label5, "Label5", {128, 8, 0, 0});
  place(Label6, "Label6", {128, 32, 0, 0});
  place(Label7, "Label7", {128, 56, 0, 0});
  Label2.Caption = "Page(s):";
  Label3.Caption = "Lines    :";
  Label4.Caption = "Printing Page:";

  place(CheckBox1, "CheckBox1", {5, 6, 139, 17}, "Print DFM file with the Pascal 's include file.");
  place(CheckBox2, "CheckBox2", {5, 32, 97, 17}, "Print a box around the page and procedure.");
  place(CheckBox3, "CheckBox3", {5, 58, 131, 17}, "Print line numbers.");
  place(CheckBox4, "CheckBox4", {166, 4, 115, 17},
        "Print a summary report of the Pascal's include file.");
  place(CheckBox5, "CheckBox5", {167, 31, 141, 17}, "Print DB structure if using a DB.");
  place(CheckBox6, "CheckBox6", {168, 58, 106, 17}, "Not Yet Working! Print Form layout");
  CheckBox1.Caption = "Include DFM";
  CheckBox2.Caption = "Boxed";
  CheckBox3.Caption = "Numbered";
  CheckBox4.Caption = "Summary";
  CheckBox5.Caption = "DB Structure";
  CheckBox6.Caption = "Form";
  CheckBox6.Enabled = false;
  CheckBox1.OnClick = [this] { CheckBox1Click(); };
  CheckBox5.OnClick = [this] { CheckBox5Click(); };

  place(BitBtn1, "BitBtn1", {333, 74, 75, 25}, "Start choose file to Print.");
  place(BitBtn2, "BitBtn2", {333, 99, 75, 25}, "More Help?");
  place(BitBtn3, "BitBtn3", {333, 125, 75, 25}, "Exit the program.");
  BitBtn1.Caption = "&Print";
  BitBtn2.Caption = "&Help";
  BitBtn3.Caption = "&Exit";
  place(BitBtn4, "BitBtn4", {212, 50, 75, 25}, "Stop printing (Esc).");
  BitBtn4.Caption = "&Stop";

  place(memo1, "memo1", {11, 129, 286, 24});
  TListBox* lists[] = {&ListBox1, &ListBox2, &ListBox3, &ListBox4, &ListBox5, &ListBox6};
  for (int i = 0; i < 6; ++i) {
    lists[i]->Name = "ListBox" + std::to_string(i + 1);
    lists[i]->Geometry = {8 + 32 * i, 0, 33, 25};
    lists[i]->Visible = false;
  }
}

std::span<const TForm1::FileKind> TForm1::FileKinds() {
  static constexpr FileKind kDispatch[] = {
      {"dpr", &TForm1::PrintProject},  {"lpr", &TForm1::PrintLazarusProject},
      {"dpk", &TForm1::PrintPackage},  {"pas", &TForm1::PrintUnit},
      {"pp", &TForm1::PrintUnit},      {"inc", &TForm1::PrintUnit},
      {"txt", &TForm1::PrintTextFile}, {"dfm", &TForm1::PrintFormFile},
      {"lfm", &TForm1::PrintFormFile}, {"fmx", &TForm1::PrintFormFile},
  };
  return kDispatch;
}

const TForm1::FileKind* TForm1::KindOfPath(std::string_view path) {
  const std::string tail = UpperCase(path.size() >= 3 ? path.substr(path.size() - 3) : path);
  for (const FileKind& kind : FileKinds()) {
    std::string key = UpperCase(kind.name);
    // A character, not a text: GCC 12 warns (-Wrestrict) about a string inserted
    // into another here, wrongly.
    if (key.size() < 3) key.insert(key.begin(), '.');
    if (tail == key) return &kind;
  }
  return nullptr;
}

void TForm1::SetStatus(std::string text, CommandOutcome outcome) {
  Edit1.Text = std::move(text);
  outcome_ = outcome;
}

void TForm1::RequestStop() {
  if (!busy_) return;
  stop_requested_ = true;
  if (!qpl::StopRequested()) {
    made_stop_request_ = true;
    qpl::RequestStop(0);
  }
}

void TForm1::ProcessMessages() {
  application().ProcessMessages();
  // The window's Stop, or a request from outside (a signal to qpl-print).
  qpl::ThrowIfStopRequested();
  if (stop_requested_) throw EStopped("Stopped", 0);
}

void TForm1::EndEarly(const std::exception_ptr& error) {
  const CommandEnding ending = EndingOf(error);
  // What the listing left open is released on every way out.
  PrinterText.Abandon();
  Panel1.Visible = true;
  if (ending.outcome == CommandOutcome::kStopped) {
    // A stopped command keeps nothing: the old output stays as it was.
    printer().CancelCommand();
    SetStatus("Stopped", CommandOutcome::kStopped);
    Gauge1.SetProgress(0);
    return;
  }
  // The failure ends the command; the front end shows its message. The
  // documents finished before it are kept, unless nothing of the command may
  // reach the output (an input that is the output).
  outcome_ = CommandOutcome::kFailed;
  if (ending.keeps_finished)
    printer().EndCommand(false);
  else
    printer().CancelCommand();
  std::rethrow_exception(error);
}

// The Print command.
void TForm1::BitBtn1Click() {
  if (busy_) return;  // the listing state exists once: no listing inside a listing
  struct BusyGuard {
    std::atomic<bool>& busy;
    std::atomic<bool>& stop;
    std::atomic<bool>& made_request;
    BusyGuard(std::atomic<bool>& b, std::atomic<bool>& s, std::atomic<bool>& m)
        : busy(b), stop(s), made_request(m) {
      busy = true;
    }
    ~BusyGuard() {
      busy = false;
      stop = false;
      // The process's request that the Stop made; one of a signal stays.
      if (made_request.exchange(false) && qpl::StopSignal() == 0) qpl::ClearStopRequest();
    }
  } busy_guard(busy_, stop_requested_, made_stop_request_);
  // A folder is listed once per command, however many names are looked up in it.
  FolderListingCache listings;

  if (!services_.open_dialog->Execute() || !services_.print_dialog->Execute()) {
    outcome_ = CommandOutcome::kCancelled;
    return;
  }
  outcome_ = CommandOutcome::kRunning;

  UnitList.Clear();
  TableList.Clear();
  ProcedureList.Clear();
  RecordList.Clear();
  VariableList.Clear();
  ConstantList.Clear();
  LineBuffer.Clear();

  State.LineCount = 0;
  State.RunningPage = FirstRunningPage;

  State.FileName = services_.open_dialog->FileName;
  command_file_ = State.FileName;
  State.DisplayName = services_.open_dialog->DisplayName.empty()
                          ? State.FileName
                          : services_.open_dialog->DisplayName;
  State.NameLength = static_cast<int>(State.FileName.size());
  State.Extension =
      State.NameLength >= 3 ? State.FileName.substr(State.FileName.size() - 3) : State.FileName;

  const FileKind* kind = KindOfPath(State.Extension);
  if (!kind) {
    SetStatus("Can't print this file...", CommandOutcome::kRefused);
    Gauge1.SetProgress(0);
    printer().EndCommand(true);
    return;
  }

  listing_serial_ = 0;
  project_index_.reset();
  unit_anchor_.clear();
  form_unit_.clear();
  in_unit_walk_ = false;
  line_links_.clear();
  {
    CommandInfo info;
    // Named as the user knows the file: standard input by the name it is shown
    // under, not by the file it was spooled to.
    const std::string& name = State.DisplayName;
    const std::size_t slash = name.rfind('/');
    info.title = slash == std::string::npos ? name : name.substr(slash + 1);
    info.subject = "Listing of " + name;
    info.creator = Banner;
    info.created = services_.clock->Now();
    info.utc_dates = services_.clock->Utc();
    printer().DescribeCommand(info);
  }

  std::exception_ptr error;
  try {
    (this->*kind->listing)();
  } catch (...) {
    error = std::current_exception();
  }
  // A stop that came after the last page still stops: nothing is put in place.
  if (error || stop_requested_ || qpl::StopRequested()) {
    EndEarly(error);
    return;
  }
  // A form that is missing or cannot be converted ends the command with its
  // message, unless a later listing of the command ran and set its own.
  const bool done =
      outcome_ != CommandOutcome::kMissingForm && outcome_ != CommandOutcome::kConversionFailed;
  // "Done!" only once the output is in place: finishing it may still fail.
  try {
    printer().EndCommand(true);
  } catch (...) {
    outcome_ = CommandOutcome::kFailed;
    throw;
  }
  if (done) SetStatus("Done!", CommandOutcome::kDone);
  Gauge1.SetProgress(0);
}

}  // namespace qpl
