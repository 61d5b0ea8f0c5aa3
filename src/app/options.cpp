// The options: reading and writing them, the help file, Exit, and the interlock
// of DB Structure and Include DFM.

#include "app/options.h"

#include <filesystem>
#include <optional>

#include "formats/ini_file.h"
#include "host/file_io.h"
#include "host/runtime.h"

namespace qpl {
namespace {

struct OptionKey {
  PrintOption option;
  const char* ident;
  bool def;
};

// In the order they are read and written.
constexpr OptionKey kOptionKeys[] = {
    {PrintOption::IncludeDfm, "DFM", false},  {PrintOption::Boxed, "box", true},
    {PrintOption::Numbered, "line", true},    {PrintOption::Summary, "summary", false},
    {PrintOption::DbStructure, "DBS", false}, {PrintOption::Form, "FORM", false},
};

constexpr const char* kSetup = "setup";
constexpr const char* kDirectory = "Directory";
constexpr const char* kHelp = "Help";
constexpr const char* kNoHelpFolder = "ERROR";
constexpr const char* kHelpFileName = "qpl-32.hlp";

constexpr const char* kFont = "Font";

void ReadOptions(TForm1& form, const IniValues& settings) {
  for (const OptionKey& k : kOptionKeys)
    form.CheckBoxOf(k.option).SetChecked(settings.ReadBool(kSetup, k.ident, k.def));
  // Only read: Exit writes the check boxes, and a key it does not write stays.
  form.BodyFontName = BodyFontNameOf(settings.ReadString(kSetup, kFont, ""));
  // Set by hand, never written: "classic" in any case, else today's.
  form.Syntax =
      SyntaxByName(settings.ReadString(kSetup, "Syntax", "")).value_or(pascal::Syntax::kToday);
  // Set by hand too, never written.
  form.CrossReference = settings.ReadBool(kSetup, "XRef", false);
}

}  // namespace

std::string BodyFontNameOf(std::string_view face) {
  return SameTextIgnoringCase(face, "mono") ? "Courier New" : "Times New Roman";
}

std::optional<pascal::Syntax> SyntaxByName(std::string_view name) {
  if (SameTextIgnoringCase(name, "classic")) return pascal::Syntax::kClassic;
  if (SameTextIgnoringCase(name, "today")) return pascal::Syntax::kToday;
  return std::nullopt;
}

std::string SettingsPath(const FormServices& services) {
  return services.settings_path.empty() ? DefaultSettingsPath() : services.settings_path;
}

namespace {

// The default folder is made before the first write, not when the settings are
// read, so that reading them (qpl-print) leaves the home folder alone.
void MakeSettingsFolder(const FormServices& services) {
  if (!services.settings_path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(DefaultSettingsPath()).parent_path(),
                                      ec);
}

}  // namespace

bool ReadOptionSettings(TForm1& form, const std::string& path) {
  // The file is read once for all the keys.
  const IniValues settings(path);
  ReadOptions(form, settings);
  return settings.Read();
}

void TForm1::FormCreate() {
  TIniFile settings(SettingsPath(services_));
  {
    const IniValues values(settings.FileName());
    ReadOptions(*this, values);
    HelpDirectory = values.ReadString(kDirectory, kHelp, kNoHelpFolder);
  }
  if (HelpDirectory == kNoHelpFolder) {
    HelpDirectory = GetDir();
    MakeSettingsFolder(services_);
    settings.WriteString(kDirectory, kHelp, HelpDirectory);
  }
}

// Exit. A write that fails stops here: the keys before it are saved, and the
// program goes on.
void TForm1::BitBtn3Click() {
  MakeSettingsFolder(services_);
  TIniFile settings(SettingsPath(services_));
  for (const OptionKey& k : kOptionKeys) settings.WriteBool(kSetup, k.ident, Option(k.option));
  application().ProcessMessages();
  application().Terminate();
}

// Help. The separator is always added, also after a folder that ends in one: the
// viewer takes a backslash as a folder separator and a doubled one as a single one.
//
// When the recorded folder does not hold the help file (the first start was made
// in another folder), the program's own help folders are tried in their order;
// when none holds it, the viewer's message names them and the key to set.
void TForm1::BitBtn2Click() {
  auto found = [](const std::string& file) {
    const std::optional<std::string> path = ResolveHostPath(file);
    return path && FileExists(*path);
  };
  const std::string recorded = HelpDirectory + "\\" + kHelpFileName;
  application().HelpFile = recorded;
  application().HelpNote.clear();
  if (!found(recorded)) {
    std::string tried;
    for (const std::string& folder : services_.help_folders) {
      const std::string file = folder + "/" + kHelpFileName;
      if (found(file)) {
        application().HelpFile = file;
        tried.clear();
        break;
      }
      tried += (tried.empty() ? "" : ", ") + folder;
    }
    if (application().HelpFile == recorded)
      application().HelpNote = (tried.empty() ? std::string() : "Nor is it in " + tried + ". ") +
                               "Set the key " + kHelp + " in the section [" + kDirectory + "] of " +
                               SettingsPath(services_) + " to the folder that holds " +
                               kHelpFileName + ".";
  }
  application().HelpCommand(HELP_CONTENTS, 0);
}

// DB Structure needs the form listing: checking it checks Include DFM.
void TForm1::CheckBox5Click() {
  if (DbStructure()) CheckBoxOf(PrintOption::IncludeDfm).SetChecked(true);
}

// Without the form listing there is no table walk: unchecking Include DFM
// unchecks DB Structure.
void TForm1::CheckBox1Click() {
  if (!IncludeDfm()) CheckBoxOf(PrintOption::DbStructure).SetChecked(false);
}

}  // namespace qpl
