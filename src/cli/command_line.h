#pragma once
// The command line of qpl-print.
//
// ParseCommandLine is the one place that reads arguments: an option is a branch
// of its loop and, if it needs a value, takes it with the same helper as the
// others ("--name VALUE", "--name=VALUE", "-x VALUE"). A new front-end mode (such
// as a conversion that prints nothing) adds a value to Action, a branch there and
// a case in main().

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qpl::cli {

enum class Action { Print, Help, Version, FormToText };

enum class Paper { Locale, A4, Letter };

// The option check boxes in the order the settings file stores them.
enum class OptionBox { IncludeDfm, Boxed, Numbered, Summary, DbStructure };

struct CommandLine {
  Action action = Action::Print;
  std::string file;
  // Exactly one of output and printer is used: a PDF when output is set,
  // otherwise the CUPS printer of that name (empty: the default printer).
  std::optional<std::string> output;
  std::optional<std::string> printer;
  Paper paper = Paper::Locale;
  std::optional<std::string> settings;
  std::optional<std::string> trace;
  bool quiet = false;
  // The option flags as given, in their order, so that the check boxes'
  // interlock acts as if the user clicked them one after the other.
  std::vector<std::pair<OptionBox, bool>> flags;
};

struct ParseResult {
  CommandLine line;
  // Set on a usage error: what is wrong with the arguments.
  std::optional<std::string> error;
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The usage text of --help and of usage errors.
const char* UsageText();

}  // namespace qpl::cli
