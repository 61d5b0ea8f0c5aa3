/*
 * Reads the window's command line as plain strings, with no call into Qt. EarlyAnswer looks for a
 * request that needs no window, WithoutQtOptions drops what Qt would consume, and FileArgument
 * turns the remainder into one absolute path or a usage error. All three treat the first element
 * as the program's name and stop looking for options at "--".
 */
#include "gui/window_arguments.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qpl {

namespace {

// The options of QGuiApplication and QApplication, and of the X11 platform,
// that take a value, and those that take none.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "qmljsdebugger", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",
    "session",       "style",
    "stylesheet",    "display",
    "geometry",      "name",
    "title",         "visual"};
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The program's name, plain names and a lone "-" pass through. The size test comes before a[0]
    // and a[1] are looked at.
    if (i == 0 || a.size() < 2 || a[0] != '-') {
      out.push_back(a);
      continue;
    }
    if (a == "--") {
      // The "--" is copied with the rest, because FileArgument needs it to accept a later name
      // such as "-x.pas".
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::string_view name(a);
    // "-style" and "--style" both become "style". Only the view is shortened, so an option that is
    // kept goes out with its dashes.
    name.remove_prefix(a[1] == '-' ? 2 : 1);
    if (Among(kQtFlags, name)) continue;
    if (Among(kQtOptionsWithValue, name)) {
      // For {"qpl", "-style", "fusion", "a.pas"} i goes from 1 to 2 here and to 3 in the loop
      // header, leaving {"qpl", "a.pas"}. When the value is absent the loop just ends.
      ++i;  // and its value
      continue;
    }
    out.push_back(a);
  }
  return out;
}

WindowAnswer EarlyAnswer(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") return WindowAnswer::Help;
    if (a == "--version" || a == "-V") return WindowAnswer::Version;
  }
  return WindowAnswer::None;
}

const char* WindowUsage() {
  return "Usage: qpl [FILE]\n"
         "Opens the window that prints listings of Pascal projects, units, include,\n"
         "text and form files to a CUPS printer or into a PDF file. With FILE, the\n"
         "window starts with that file chosen: Print goes straight to the print dialog.\n"
         "\n"
         "      --help     show this text\n"
         "      --version  show the version\n"
         "\n"
         "The command line qpl-print prints the same listings without the window.\n";
}

// Callers have to look at error first: when a second name is refused, file still holds the first
// one.
WindowFile FileArgument(const std::vector<std::string>& args, const std::string& current_folder) {
  WindowFile out;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && a.size() > 1 && a[0] == '-') {
      out.error = "unknown option '" + a + "'";
      return out;
    }
    // A stored path holds at least a "/", so an empty file reliably means that no name has been
    // seen, even after an empty argument.
    if (!out.file.empty()) {
      out.error = "one file at a time";
      return out;
    }
    // A file manager gives the whole path; a shell, often a name from where
    // the window was started, which the chooser's folder then replaces.
    out.file = a[0] == '/' ? a : current_folder + "/" + a;
  }
  return out;
}

}  // namespace qpl
