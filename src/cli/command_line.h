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

#include "engine/pascal_style.h"
#include "engine/print_option.h"
#include "host/paper.h"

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
  // The body face as --font names it ("times" or "mono"); nullopt: the settings
  // file's.
  std::optional<std::string> font;
  // nullopt: the settings file's.
  std::optional<pascal::Syntax> syntax;
  // --no-settings, or --settings /dev/null: the options' own defaults, no
  // settings file read.
  bool no_settings = false;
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
  // Each printed file embedded in the PDF.
  bool attach_sources = false;
  // What the files are compared with, their changes marked: a file, a folder
  // or a git revision; nullopt: no comparison.
  std::optional<std::string> changes;
  // Of a unit, only the routines that changed.
  bool changes_only = false;
};

struct ParseResult {
  CommandLine line;
  // Set on a usage error: what is wrong with the arguments, one line without
  // the program's name.
  std::optional<std::string> error;
};

// Without a file named, standard input is the file when it is not a terminal.
ParseResult ParseCommandLine(const std::vector<std::string>& args, bool stdin_is_terminal = true);

// Every option of the table as it is written: "-o", "--output", ...
std::vector<std::string> OptionNames();

// Parses a page list such as "3-7,10" or "12-" ("-4" is 1-4); nullopt when it
// is not one.
std::optional<std::vector<PageRange>> ParsePageList(const std::string& text);

// Whether a page of this running number is among the ranges (all of them when
// there are none).
bool PageSelected(const std::vector<PageRange>& ranges, int page);

// The queue a command prints to when it names none, as lp takes it from the
// environment: PRINTER, else LPDEST (an empty one is not set). variable is the
// name of the variable that gave it.
struct EnvironmentPrinter {
  std::string name;
  std::string variable;
};
std::optional<EnvironmentPrinter> PrinterOfEnvironment();

// A failure message about the queue printer, which variable named: the message
// with the variable added when it names that queue.
std::string NamingVariable(std::string message, const std::string& printer,
                           const std::string& variable);

// What lp says of a job the server took: "request id is QUEUE-ID (N page(s))".
std::string RequestIdLine(const std::string& queue, int id, int pages);

// The text of --help.
const char* UsageText();

// The line after a usage error.
inline constexpr const char* kHelpHint = "Try 'qpl-print --help'.";

}  // namespace qpl::cli
