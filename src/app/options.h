#pragma once
// The options' settings file: section "setup" with the six option keys and the
// body face (Font: "mono" for the monospaced face, else Times), the
// syntax (Syntax=classic) and the cross-reference (XRef=1), section
// "Directory" with the help folder.

#include <optional>
#include <string>
#include <string_view>

#include "app/form1.h"

namespace qpl {

// The syntax a settings key or qpl-print's --syntax names: "classic" or "today",
// in any letter case.
std::optional<pascal::Syntax> SyntaxByName(std::string_view name);

// The settings file the window reads and writes: FormServices::settings_path, or
// THEQPL32.INI in the user's configuration folder.
std::string SettingsPath(const FormServices& services);

// Reads the six option keys and the syntax from the settings file at path into the check boxes,
// in their order, exactly as FormCreate does (the DB Structure / Include DFM
// interlock runs as the boxes change). Never writes. True when the file exists and
// could be read; otherwise every box has its default.
bool ReadOptionSettings(TForm1& form, const std::string& path);

// The canvas font name of a body face as the settings and qpl-print name it:
// "mono" (any case) is "Courier New", anything else "Times New Roman".
std::string BodyFontNameOf(std::string_view face);

}  // namespace qpl
