#pragma once
// The two dialogs of the Print command. The GUI shows Qt dialogs; qpl-print and
// the tests answer them with scripted choices.

#include <optional>
#include <string>
#include <utility>

namespace qpl {

// The filter of the file chooser, each entry a label and its patterns: the four
// entries of the classic kinds, then those of the Lazarus, package and FireMonkey
// kinds.
inline constexpr const char* kOpenDialogFilter =
    "Delphi Project (*.dpr)|*.dpr|Pascal (*.pas,*.inc)|*.pas; *.inc|Text (*.txt)|*.txt|DFM "
    "(*.dfm)|*.dfm|Lazarus Project (*.lpr)|*.lpr|Delphi Package (*.dpk)|*.dpk|Free Pascal "
    "Unit (*.pp)|*.pp|Lazarus Form (*.lfm)|*.lfm|FireMonkey Form (*.fmx)|*.fmx";

class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;
  // Shows the chooser; true when a file was chosen. The chosen file need not
  // exist; its folder becomes the current folder of the process.
  virtual bool Execute() = 0;
  // A file chosen before the command (given on the window's command line or
  // dropped on it): the next Execute takes it as chosen without asking, once.
  void Preset(std::string path) { preset_ = std::move(path); }
  bool HasPreset() const { return preset_.has_value(); }
  // Full path of the chosen file.
  std::string FileName;
  // The name the chosen file is shown under in status lines and page headers;
  // empty: FileName. A file that stands for another (standard input spooled to
  // a temporary file) keeps the name the user knows it by.
  std::string DisplayName;

 protected:
  // Every Execute starts here: true when a preset file was taken as the chosen
  // one (FileName set to its full path, its folder made current).
  bool TakePreset();

 private:
  std::optional<std::string> preset_;
};

class TPrintDialog {
 public:
  virtual ~TPrintDialog() = default;
  // Shows the printer dialog; true when confirmed. The printer chosen becomes the
  // one every print job of the command uses.
  virtual bool Execute() = 0;
};

// Scripted dialogs: each Execute takes the next answer.
class ScriptedOpenDialog : public TOpenDialog {
 public:
  // nullopt cancels. change_folder makes the file's folder current, as the real one does.
  std::optional<std::string> answer;
  bool change_folder = false;
  int shown = 0;
  bool Execute() override;
};

class ScriptedPrintDialog : public TPrintDialog {
 public:
  bool answer = true;
  int shown = 0;
  bool Execute() override {
    ++shown;
    return answer;
  }
};

}  // namespace qpl
