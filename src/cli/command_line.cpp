#include "cli/command_line.h"

#include <string_view>

namespace qpl::cli {

const char* UsageText() {
  return "Usage: qpl-print [OPTIONS] FILE\n"
         "Prints the listing of a Pascal project, unit, include, text or form file.\n"
         "\n"
         "  -o, --output FILE.pdf   every print document of the command into this one PDF\n"
         "  -P, --printer NAME      a CUPS printer, one job per print document\n"
         "                          (default: CUPS's default printer)\n"
         "      --include-dfm, --no-include-dfm\n"
         "      --boxed, --no-boxed\n"
         "      --numbered, --no-numbered\n"
         "      --summary, --no-summary\n"
         "      --db-structure, --no-db-structure\n"
         "                          the print options; they override the settings file\n"
         "      --paper A4|Letter   default: the locale's paper size\n"
         "      --settings FILE     option defaults from this settings file\n"
         "                          (default: the user's THEQPL32.INI)\n"
         "      --trace FILE        also write every printer call to FILE, one per line\n"
         "  -q, --quiet             no status lines and no progress bar\n"
         "      --form-to-text FILE.dfm\n"
         "                          write the text form of a binary form file to\n"
         "                          standard output and print nothing\n"
         "      --help              show this text\n"
         "      --version           show the version\n"
         "\n"
         "Exit status: 0 done, 1 the listing ended with a failure message,\n"
         "2 usage error, 3 a file or printer failure.\n";
}

namespace {

struct FlagName {
  const char* name;
  OptionBox box;
};
constexpr FlagName kFlags[] = {
    {"include-dfm", OptionBox::IncludeDfm},   {"boxed", OptionBox::Boxed},
    {"numbered", OptionBox::Numbered},        {"summary", OptionBox::Summary},
    {"db-structure", OptionBox::DbStructure},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  CommandLine& cl = r.line;
  std::vector<std::string> files;
  bool options_end = false;

  for (std::size_t i = 0; i < args.size() && !r.error; ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }

    // The option's name, and its value when written as --name=VALUE.
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      auto eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }
    bool value_used = false;
    auto value = [&]() -> std::optional<std::string> {
      value_used = true;
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      r.error = "option " + name + " needs a value";
      return std::nullopt;
    };
    auto is = [&](const char* a, const char* b = nullptr) { return name == a || (b && name == b); };

    if (is("-o", "--output")) {
      cl.output = value();
    } else if (is("-P", "--printer")) {
      cl.printer = value();
    } else if (is("--paper")) {
      if (auto v = value()) {
        if (EqualsNoCase(*v, "A4"))
          cl.paper = Paper::A4;
        else if (EqualsNoCase(*v, "Letter"))
          cl.paper = Paper::Letter;
        else
          r.error = "--paper takes A4 or Letter, not \"" + *v + "\"";
      }
    } else if (is("--settings")) {
      cl.settings = value();
    } else if (is("--trace")) {
      cl.trace = value();
    } else if (is("-q", "--quiet")) {
      cl.quiet = true;
    } else if (is("-h", "--help")) {
      cl.action = Action::Help;
    } else if (is("--version")) {
      cl.action = Action::Version;
    } else if (is("--form-to-text")) {
      if (auto v = value()) {
        cl.action = Action::FormToText;
        cl.file = *v;
      }
    } else {
      bool found = false;
      for (const FlagName& f : kFlags) {
        if (name == std::string("--") + f.name) {
          cl.flags.emplace_back(f.box, true);
          found = true;
        } else if (name == std::string("--no-") + f.name) {
          cl.flags.emplace_back(f.box, false);
          found = true;
        }
      }
      if (!found) r.error = "unknown option " + name;
    }
    if (!r.error && inline_value && !value_used) r.error = "option " + name + " takes no value";
    if (!r.error && value_used &&
        ((cl.output && cl.output->empty()) || (cl.trace && cl.trace->empty()) ||
         (cl.settings && cl.settings->empty())))
      r.error = "option " + name + " needs a file name";
  }

  if (r.error || cl.action != Action::Print) return r;
  if (cl.output && cl.printer) {
    r.error = "--output and --printer exclude each other";
  } else if (files.empty()) {
    r.error = "no file to print";
  } else if (files.size() > 1) {
    r.error = "one file at a time (got \"" + files[0] + "\" and \"" + files[1] + "\")";
  } else {
    cl.file = files[0];
  }
  return r;
}

}  // namespace qpl::cli
