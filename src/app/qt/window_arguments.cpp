/*
 * Reads the arguments of the window program, whose first entry is the program's own name and is
 * skipped. EarlyAnswer looks for a request for help or the version, FileArgument for the one file
 * to start with, and both stop taking options at "--".
 */
#include "app/qt/window_arguments.h"

namespace qpl {

// The first request wins, and nothing else is checked on the way: an unknown option or a second
// file before --help does not hide it.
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

WindowFile FileArgument(const std::vector<std::string>& args, const std::string& current_folder) {
  WindowFile out;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" is too short to be an option and is taken as a file name in the current folder.
    if (!options_end && a.size() > 1 && a[0] == '-') {
      out.error = "unknown option '" + a + "'";
      return out;
    }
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
