#pragma once
// The command line of qpl-print.
//
// ParseCommandLine is the one place that reads arguments. It follows the
// conventions of the other printing tools: short options bundle ("-qo x.pdf")
// and take their value attached or as the next argument ("-ox.pdf", "-o x.pdf"),
// long options take "--name VALUE" or "--name=VALUE", "--" ends the options and
// a lone "-" is the file standard input. Each option is one row of the table
// kOptions in command_line.cpp with a handler that stores or checks its value.
// A new front-end mode (such as a conversion that prints nothing) adds a value
// to Action, a row there and a case in main().

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/print_option.h"
#include "engine/pascal_style.h"
#include "platform/paper.h"

namespace qpl::cli {

enum class Action { Print, Help, Version, FormToText };

// The option a flag sets (all but Form have one).
using OptionBox = PrintOption;

// Pages first..last by running page number, both counted from 1; last 0 is
// open ("7-": from page 7 to the end).
struct PageRange {
  int first = 1;
  int last = 0;
  bool operator==(const PageRange&) const = default;
};

// The name "-" among files stands for standard input and, as output, for
// standard output.
inline constexpr const char* kStdStream = "-";

struct CommandLine {
  Action action = Action::Print;
  // The files to print, in order: one Print command over all of them. For
  // FormToText, the one form file.
  std::vector<std::string> files;
  // Exactly one of output and printer is used: a PDF when output is set,
  // otherwise the CUPS printer of that name (empty: the default printer).
  std::optional<std::string> output;
  std::optional<std::string> printer;
  // nullopt: the system's paper size (SystemPaper).
  std::optional<PaperSize> paper;
  std::optional<std::string> settings;
  // nullopt: the settings file's.
  std::optional<pascal::Syntax> syntax;
  // --xref, --no-xref; nullopt: the settings file's.
  std::optional<bool> xref;
  std::optional<std::string> trace;
  bool quiet = false;
  // The option flags as given, in their order, so that the check boxes'
  // interlock acts as if the user clicked them one after the other.
  std::vector<std::pair<OptionBox, bool>> flags;
  // How standard input is listed: a file kind as the Print command knows it
  // by its extension ("pas", "dpr", "txt", ...), lower case; empty: text.
  std::string stdin_kind;
  // The name standard input is shown under; empty: "stdin".
  std::optional<std::string> title;
  // The pages to print; empty: all of them.
  std::vector<PageRange> pages;
  // 0: not given, the queue's default.
  int copies = 0;
  // The CUPS "sides" value; empty: the queue's default.
  std::string sides;
  // Job options for CUPS (-O NAME=VALUE), in the order given.
  std::vector<std::pair<std::string, std::string>> job_options;
};

struct ParseResult {
  CommandLine line;
  // Set on a usage error: what is wrong with the arguments, one line without
  // the program's name.
  std::optional<std::string> error;
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Parses a page list such as "3-7,10" or "12-" ("-4" is 1-4); nullopt when it
// is not one.
std::optional<std::vector<PageRange>> ParsePageList(const std::string& text);

// Whether a page of this running number is among the ranges (all of them when
// there are none).
bool PageSelected(const std::vector<PageRange>& ranges, int page);

// The text of --help.
const char* UsageText();

// The line after a usage error.
inline constexpr const char* kHelpHint = "Try 'qpl-print --help'.";

}  // namespace qpl::cli
