#pragma once
// The command line of the window, qpl [FILE] and qpl --help | --version, read
// in two steps: the answers before Qt is started (so that they need no
// display), then the file once Qt has taken its own options (-platform, ...).

#include <optional>
#include <string>
#include <vector>

namespace qpl {

enum class WindowAnswer { None, Help, Version };

// --help (-h) or --version (-V) anywhere before "--", whatever else is given;
// the first of them wins. args start with the program's name.
WindowAnswer EarlyAnswer(const std::vector<std::string>& args);

// The text --help shows.
const char* WindowUsage();

struct WindowFile {
  // The file to start with, absolute (a relative name is taken from
  // current_folder); empty: none.
  std::string file;
  // A usage error: one line, without the program's name and the hint.
  std::optional<std::string> error;
};

// args without the options Qt takes for itself (-platform NAME, -style NAME,
// -reverse, ..., with one dash or two), so that the rest can be read before Qt
// starts: an unknown option is a usage error even where there is no display.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args);

// The file of what Qt left of the command line (args start with the
// program's name): at most one, "--" ends the options, any other option is an
// error.
WindowFile FileArgument(const std::vector<std::string>& args, const std::string& current_folder);

}  // namespace qpl
