/*
 * Turns the arguments of qpl-print into a CommandLine, or into the first error met.
 * ParseCommandLine walks the arguments, finds each option through FindLong or FindShort in the
 * table that Options builds, and lets the option's handler check the value and store it. File
 * operands are gathered apart and joined to the line after the walk, when the checks on
 * combinations run, since these need the whole line. The other functions serve the program around
 * the parser: page selection, the printer named by the environment, and message texts.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "app/form1.h"
#include "app/options.h"

namespace qpl::cli {

// Written by hand, not made from the table in Options: an option added, renamed or dropped there
// has to be changed here too.
const char* UsageText() {
  return "Usage: qpl-print [OPTIONS] FILE...\n"
         "Prints the listings of Pascal projects, units, include, text or form files\n"
         "as one print command. FILE - is standard input, also read when no FILE is\n"
         "given and standard input is not a terminal. Long options may be shortened\n"
         "to any prefix that only they have.\n"
         "\n"
         "  -o, --output FILE.pdf   every print document of the command into this one PDF\n"
         "                          (- writes the PDF to standard output)\n"
         "  -P, -d, --printer NAME  a CUPS printer, one job per print document\n"
         "                          (default: PRINTER, then LPDEST, then CUPS's default)\n"
         "      --include-dfm, --no-include-dfm\n"
         "      --boxed, --no-boxed\n"
         "      --numbered, --no-numbered\n"
         "      --summary, --no-summary\n"
         "      --db-structure, --no-db-structure\n"
         "                          the print options; they override the settings file\n"
         "      --font FACE         the face of the listings' text: times (default) or\n"
         "                          mono, a monospaced face for columns aligned with blanks\n"
         "      --paper NAME        A3, A4, A5, B5, Letter, Legal or Executive\n"
         "                          (default: PAPERSIZE, /etc/papersize, the locale's)\n"
         "      --syntax SYNTAX     read Pascal as today's compilers do (today, the\n"
         "                          default) or as the classic renderer did (classic)\n"
         "      --xref, --no-xref   end a project with its contents, unit graph and\n"
         "                          cross-reference (settings file: XRef=1)\n"
         "      --pages LIST        only these running pages, e.g. 3-7,10 or 12-\n"
         "  -n, --copies N          print N copies (CUPS)\n"
         "      --sides SIDES       one-sided, two-sided-long-edge or\n"
         "                          two-sided-short-edge (CUPS)\n"
         "  -O NAME=VALUE           pass a job option to CUPS\n"
         "      --as KIND           list standard input as this kind of file: dpr, lpr,\n"
         "                          dpk, pas, pp, inc, txt, dfm, lfm or fmx (default: txt)\n"
         "  -t, --title NAME        the name standard input is shown under\n"
         "                          (default: stdin)\n"
         "      --settings FILE     option defaults from this settings file\n"
         "                          (default: the user's THEQPL32.INI)\n"
         "      --no-settings       no settings file: the options' own defaults\n"
         "      --trace FILE        also write every printer call to FILE, one per line\n"
         "      --attach-sources    embed each printed file in the PDF\n"
         "      --changes OLD       mark what changed since OLD: a file, a folder of the\n"
         "                          same relative paths, or a git revision (HEAD~3)\n"
         "      --changes-only      with --changes, of a unit only the routines that\n"
         "                          changed\n"
         "  -q, --quiet             no status lines and no progress bar\n"
         "      --form-to-text FILE.dfm\n"
         "                          write the text form of a form file (.dfm, .lfm,\n"
         "                          .fmx) to standard output and print nothing\n"
         "  -h, --help              show this text\n"
         "  -V, --version           show the version\n"
         "\n"
         "Exit status: 0 done, 1 a listing ended with a failure message or a file\n"
         "was not printed, 2 usage error, 3 a file or printer failure.\n";
}

namespace {

// The kinds of file the Print command lists, as --as names them: "dpr, pas, ...".
std::string KindNames() {
  std::string names;
  for (const TForm1::FileKind& kind : TForm1::FileKinds()) {
    if (!names.empty()) names += ", ";
    names += kind.name;
  }
  return names;
}

// Puts the quotes around the text and escapes nothing inside it; the result is for messages, not
// for a shell.
std::string Quoted(std::string_view s) {
  std::string quoted;
  quoted.reserve(s.size() + 2);
  quoted += '\'';
  quoted += s;
  quoted += '\'';
  return quoted;
}

// The whole text must be one number that fits an int: "12a", " 12", "+12", an empty text and an
// overflowing one all give nullopt. A minus sign is accepted, so callers check the range
// themselves.
std::optional<int> Number(std::string_view s) {
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// What a handler gets: the line to fill, the value (when the option takes one)
// and the option as the user wrote it, for messages. It returns an error or
// nothing.
using Handler = std::function<std::optional<std::string>(CommandLine&, const std::string& value,
                                                         const std::string& written)>;

// An entry may have just one of its two names: FindLong skips those without a long name, and a
// short name of 0 matches no letter. OptionNames leaves out the missing name as well.
struct Option {
  char short_name;        // 0: none
  std::string long_name;  // without "--"; empty: none
  bool takes_value;
  Handler handle;
};

// Gives success its full type, so that a handler lambda without a declared return type deduces
// std::optional<std::string>.
std::optional<std::string> Ok() { return std::nullopt; }

// Settings are appended, not replaced: "--boxed --no-boxed" leaves two entries for the same box,
// in the order they were written.
Handler Flag(OptionBox box, bool on) {
  return [box, on](CommandLine& cl, const std::string&, const std::string&) {
    cl.flags.emplace_back(box, on);
    return Ok();
  };
}

// The pointer to a member lets one handler serve each option that stores a file name. The error is
// spelled out as an optional because both returns of the lambda must have the same type.
Handler FileName(std::optional<std::string> CommandLine::*field) {
  return [field](CommandLine& cl, const std::string& v, const std::string& written) {
    if (v.empty())
      return std::optional<std::string>("option " + Quoted(written) + " needs a file name");
    cl.*field = v;
    return Ok();
  };
}

// Built on the first call and not changed afterwards, so the Option pointers that FindLong and
// FindShort give out stay valid. A new long name can make a prefix ambiguous that users have been
// able to type so far.
const std::vector<Option>& Options() {
  static const std::vector<Option> kOptions = [] {
    std::vector<Option> o = {
        {'o', "output", true, FileName(&CommandLine::output)},
        {'P', "printer", true,
         [](CommandLine& cl, const std::string& v, const std::string&) {
           cl.printer = v;
           return Ok();
         }},
        {'d', "", true,
         [](CommandLine& cl, const std::string& v, const std::string&) {
           cl.printer = v;
           return Ok();
         }},
        {0, "paper", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           cl.paper = PaperByName(v);
           if (!cl.paper) return "--paper takes one of " + PaperNames() + ", not " + Quoted(v);
           return Ok();
         }},
        {0, "font", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           if (v != "times" && v != "mono") return "--font takes times or mono, not " + Quoted(v);
           cl.font = v;
           return Ok();
         }},
        {0, "syntax", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           cl.syntax = SyntaxByName(v);
           if (!cl.syntax) return "--syntax takes classic or today, not " + Quoted(v);
           return Ok();
         }},
        {0, "xref", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.xref = true;
           return Ok();
         }},
        {0, "no-xref", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.xref = false;
           return Ok();
         }},
        {0, "pages", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           auto ranges = ParsePageList(v);
           if (!ranges)
             return "--pages takes running page numbers such as 3-7,10, not " + Quoted(v);
           cl.pages = std::move(*ranges);
           return Ok();
         }},
        {'n', "copies", true,
         [](CommandLine& cl, const std::string& v,
            const std::string& written) -> std::optional<std::string> {
           auto n = Number(v);
           // Number lets zero and negative values through, so the range is checked here: "0",
           // "-1", "1000" and "2x" all end in the same message.
           if (!n || *n < 1 || *n > 999)
             return "option " + Quoted(written) + " takes a number of copies from 1 to 999, not " +
                    Quoted(v);
           cl.copies = *n;
           return Ok();
         }},
        {0, "sides", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           for (const char* s : {"one-sided", "two-sided-long-edge", "two-sided-short-edge"})
             if (v == s) {
               cl.sides = v;
               return Ok();
             }
           return "--sides takes one-sided, two-sided-long-edge or two-sided-short-edge, not " +
                  Quoted(v);
         }},
        {'O', "", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           // The first "=" divides name and value: "a=b=c" gives the value "b=c", and "a=" an
           // empty one, while "=b" has no name and is refused.
           const auto eq = v.find('=');
           if (eq == std::string::npos || eq == 0)
             return "-O takes a job option as NAME=VALUE, not " + Quoted(v);
           // The options the program sets itself have options of their own.
           const std::string name = v.substr(0, eq);
           // These names are turned away so that one setting cannot reach the job by two ways. The
           // whole name is compared, with its case, so a longer name that merely begins with
           // "copies" passes.
           static constexpr std::pair<const char*, const char*> kOwn[] = {
               {"copies", "--copies"},
               {"sides", "--sides"},
               {"media", "--paper"},
               {"page-ranges", "--pages"}};
           for (const auto& [own, option] : kOwn)
             if (name == own) return "-O " + name + "=...: use " + option + " instead";
           cl.job_options.emplace_back(name, v.substr(eq + 1));
           return Ok();
         }},
        {0, "as", true,
         [](CommandLine& cl, const std::string& v,
            const std::string&) -> std::optional<std::string> {
           // The kind is tested as the extension of a made-up file name. Dots and slashes are
           // refused first, because "x.pas" would make "stdin.x.pas" and pass as pas.
           if (v.empty() || v.find_first_of("./") != std::string::npos ||
               !TForm1::KindOfPath("stdin." + v))
             return "--as takes a kind of file that qpl-print lists (" + KindNames() + "), not " +
                    Quoted(v);
           // Cleared first, so that a repeated --as replaces the earlier kind instead of adding to
           // it. Capitals are lowered by ASCII arithmetic, whatever the locale: "PAS" is stored as
           // "pas".
           cl.stdin_kind.clear();
           for (char c : v)
             cl.stdin_kind += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
           return Ok();
         }},
        {'t', "title", true,
         [](CommandLine& cl, const std::string& v, const std::string&) {
           cl.title = v;
           return Ok();
         }},
        {0, "settings", true,
         [](CommandLine& cl, const std::string& v,
            const std::string& written) -> std::optional<std::string> {
           if (v.empty()) return "option " + Quoted(written) + " needs a file name";
           // The null device is no settings at all, as it is to other programs.
           cl.no_settings = v == "/dev/null";
           if (cl.no_settings)
             cl.settings.reset();
           else
             cl.settings = v;
           return Ok();
         }},
        {0, "no-settings", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.no_settings = true;
           cl.settings.reset();
           return Ok();
         }},
        {0, "trace", true, FileName(&CommandLine::trace)},
        {0, "attach-sources", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.attach_sources = true;
           return Ok();
         }},
        {0, "changes", true,
         [](CommandLine& cl, const std::string& v,
            const std::string& written) -> std::optional<std::string> {
           if (v.empty())
             return "option " + Quoted(written) + " needs a file, a folder or a revision";
           cl.changes = v;
           return Ok();
         }},
        {0, "changes-only", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.changes_only = true;
           return Ok();
         }},
        {'q', "quiet", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.quiet = true;
           return Ok();
         }},
        {'h', "help", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           cl.action = Action::Help;
           return Ok();
         }},
        {'V', "version", false,
         [](CommandLine& cl, const std::string&, const std::string&) {
           // Help wins over the version in either order: -h sets its action without a condition,
           // and -V gives way to it.
           if (cl.action != Action::Help) cl.action = Action::Version;
           return Ok();
         }},
        {0, "form-to-text", true,
         [](CommandLine& cl, const std::string& v,
            const std::string& written) -> std::optional<std::string> {
           if (v.empty()) return "option " + Quoted(written) + " needs a file name";
           // Replaces only the default action, so a help or version request made earlier stands.
           // The name goes into cl.files at once, while ordinary operands wait in a list of
           // ParseCommandLine, which can then tell the two apart.
           if (cl.action == Action::Print) cl.action = Action::FormToText;
           cl.files.insert(cl.files.begin(), v);
           return Ok();
         }},
    };
    const std::pair<const char*, OptionBox> flags[] = {
        {"include-dfm", OptionBox::IncludeDfm},   {"boxed", OptionBox::Boxed},
        {"numbered", OptionBox::Numbered},        {"summary", OptionBox::Summary},
        {"db-structure", OptionBox::DbStructure},
    };
    // Each box gives two entries, one to switch it on and one to switch it off. The "no-" names
    // share prefixes with --no-settings and --no-xref: "--no-b" is enough for --no-boxed, but
    // "--no-s" is ambiguous.
    for (const auto& [name, box] : flags) {
      o.push_back({0, name, false, Flag(box, true)});
      o.push_back({0, std::string("no-") + name, false, Flag(box, false)});
    }
    return o;
  }();
  return kOptions;
}

// The number of single-character edits (insert, delete, replace, swap of two
// neighbours) that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. The first
  // column and row are the cost of deleting or inserting everything.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of neighbours costs one edit where two replacements would cost two: "pgaes" is at
      // distance 1 from "pages". The tests on i and j keep the indexes two steps back inside the
      // table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// A long option by its name or by a prefix that only it has, as getopt_long
// takes them; otherwise why not, with the nearest name when one is close.
struct LongMatch {
  // Null when the name was not settled; error then holds the message. Otherwise error is empty.
  const Option* option = nullptr;
  std::string error;
};

// A full name is taken even when longer names begin with it: "--changes" is found although
// "--changes-only" exists, while "--change" fits both and is ambiguous. An empty name, as in
// "--=x", would be a prefix of everything and is kept from matching.
LongMatch FindLong(std::string_view name) {
  std::vector<const Option*> starting;
  for (const Option& o : Options()) {
    if (o.long_name.empty()) continue;
    if (name == o.long_name) return {&o, ""};
    if (!name.empty() && o.long_name.compare(0, name.size(), name) == 0) starting.push_back(&o);
  }
  const std::string written = "--" + std::string(name);
  if (starting.size() == 1) return {starting.front(), ""};
  if (starting.size() > 1) {
    std::string names;
    for (const Option* o : starting) names += (names.empty() ? "" : ", ") + ("--" + o->long_name);
    return {nullptr, "option " + Quoted(written) + " is ambiguous: " + names};
  }
  const Option* nearest = nullptr;
  std::size_t best = 0;
  for (const Option& o : Options()) {
    if (o.long_name.empty()) continue;
    const std::size_t distance = EditDistance(name, o.long_name);
    // In a tie the entry that comes first in the table is kept.
    if (!nearest || distance < best) {
      nearest = &o;
      best = distance;
    }
  }
  // One edit is allowed for names of up to seven characters, and a quarter of the length, rounded
  // down, for longer ones: "--papr" brings up --paper, and a name of twelve characters may be
  // three edits off.
  std::string error = "unknown option " + Quoted(written);
  // Close: a slip of the fingers, not another word.
  if (nearest && best <= std::max<std::size_t>(1, name.size() / 4))
    error += "; did you mean " + Quoted("--" + nearest->long_name) + "?";
  return {nullptr, error};
}

const Option* FindShort(char c) {
  for (const Option& o : Options())
    if (o.short_name == c) return &o;
  return nullptr;
}

}  // namespace

// "3-7,10,12-" gives {3,7}, {10,10} and {12,0}, where a last page of 0 means no upper end; "-5"
// gives {1,5}. One bad item rejects the whole list. Ranges keep the order in which they were
// written and may overlap.
std::optional<std::vector<PageRange>> ParsePageList(const std::string& text) {
  std::vector<PageRange> ranges;
  std::string_view rest = text;
  if (rest.empty()) return std::nullopt;
  while (true) {
    const auto comma = rest.find(',');
    // Without a comma this takes all that remains. After a trailing comma, as in "3,", the next
    // item is empty and the list is refused.
    const std::string_view item = rest.substr(0, comma);
    const auto dash = item.find('-');
    PageRange r;
    if (dash == std::string_view::npos) {
      auto n = Number(item);
      if (!n || *n < 1) return std::nullopt;
      r = {*n, *n};
    } else {
      const std::string_view from = item.substr(0, dash), to = item.substr(dash + 1);
      if (from.empty() && to.empty()) return std::nullopt;
      auto a = from.empty() ? std::optional<int>(1) : Number(from);
      auto b = to.empty() ? std::optional<int>(0) : Number(to);
      // A written end of 0 is refused, since 0 stands for an open range in the result. In "3--5"
      // the end is read as -5 and refused too, as is an end before the start, such as "7-3".
      if (!a || !b || *a < 1 || *b < 0 || (*b != 0 && *b < *a) || (!to.empty() && *b == 0))
        return std::nullopt;
      r = {*a, *b};
    }
    ranges.push_back(r);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return ranges;
}

// An empty list selects every page, which is how a command line without --pages prints everything.
bool PageSelected(const std::vector<PageRange>& ranges, int page) {
  if (ranges.empty()) return true;
  for (const PageRange& r : ranges)
    if (page >= r.first && (r.last == 0 || page <= r.last)) return true;
  return false;
}

// A variable that is set but empty counts as unset, so LPDEST is still tried after an empty
// PRINTER. The variable's name is returned along with the printer for use in messages.
std::optional<EnvironmentPrinter> PrinterOfEnvironment() {
  for (const char* variable : {"PRINTER", "LPDEST"})
    if (const char* name = std::getenv(variable); name && *name)
      return EnvironmentPrinter{name, variable};
  return std::nullopt;
}

// The note is added only when the message has the printer's name in double quotes; a message about
// something else comes back unchanged.
std::string NamingVariable(std::string message, const std::string& printer,
                           const std::string& variable) {
  if (message.find('"' + printer + '"') != std::string::npos)
    message += " (the printer " + variable + " names)";
  return message;
}

// Queue "lab", job 12 and 3 pages give "request id is lab-12 (3 page(s))".
std::string RequestIdLine(const std::string& queue, int id, int pages) {
  return "request id is " + queue + "-" + std::to_string(id) + " (" + std::to_string(pages) +
         " page(s))";
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const Option& o : Options()) {
    if (o.short_name) names.push_back(std::string("-") + o.short_name);
    if (!o.long_name.empty()) names.push_back("--" + o.long_name);
  }
  return names;
}

// Expects args without the program's name, as the walk starts at index 0. Handlers write straight
// into r.line, so after an error it holds whatever was read up to that point and must not be used
// as a finished line.
ParseResult ParseCommandLine(const std::vector<std::string>& args, bool stdin_is_terminal) {
  ParseResult r;
  CommandLine& cl = r.line;
  std::vector<std::string> files;
  bool options_end = false;

  // Keeps a handler's complaint in r.error, which both loops below test before they go on.
  auto run = [&](const Option& o, const std::string& value, const std::string& written) {
    if (auto e = o.handle(cl, value, written)) r.error = *e;
  };

  for (std::size_t i = 0; i < args.size() && !r.error; ++i) {
    const std::string& arg = args[i];
    // A lone "-" has fewer than two characters and so counts as a file, as does an empty argument.
    // Files and options may be mixed in any order until "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }

    if (arg[1] == '-') {
      // --name, --name=VALUE, --name VALUE
      const auto eq = arg.find('=');
      // For "--output=a.pdf" the "=" is at index 8, so six characters from index 2 give "output".
      // Only the first "=" divides, and the value may contain more of them.
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string written = "--" + name;
      const LongMatch match = FindLong(name);
      const Option* o = match.option;
      if (!o) {
        r.error = match.error;
      } else if (!o->takes_value && eq != std::string::npos) {
        r.error = "option " + Quoted(written) + " takes no value";
      } else if (!o->takes_value) {
        run(*o, "", written);
      } else if (eq != std::string::npos) {
        run(*o, arg.substr(eq + 1), written);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like: "--title --quiet" sets the title to
        // "--quiet", and "--output -" passes the dash on as the value.
        run(*o, args[++i], written);
      } else {
        r.error = "option " + Quoted(written) + " needs a value";
      }
      continue;
    }

    // -abc: a bundle of short options; one that takes a value takes the rest of
    // the argument, or the next argument when nothing is left.
    for (std::size_t k = 1; k < arg.size() && !r.error; ++k) {
      const std::string written = std::string("-") + arg[k];
      const Option* o = FindShort(arg[k]);
      if (!o) {
        r.error = "unknown option " + Quoted(written);
      } else if (!o->takes_value) {
        run(*o, "", written);
      } else if (k + 1 < arg.size()) {
        // In "-qn2" the q runs and n gets "2". Leaving the loop keeps the characters of the value
        // from being read as options. No "=" is removed here, so "-n=2" passes "=2" and is refused
        // as a number.
        run(*o, arg.substr(k + 1), written);
        break;
      } else if (i + 1 < args.size()) {
        run(*o, args[++i], written);
      } else {
        r.error = "option " + Quoted(written) + " needs a value";
      }
    }
  }

  if (r.error) return r;
  // The form file is already in cl.files, so any entry in files is an extra operand. The checks on
  // print combinations further down are not made for this action.
  if (cl.action == Action::FormToText) {
    if (!files.empty()) r.error = "--form-to-text converts one form file and prints nothing";
    return r;
  }
  // Help and the version need no file and skip the checks below; a misspelt option has already
  // ended the parse by now.
  if (cl.action != Action::Print) return r;
  // Without a file, standard input is the file unless a person types at it, as
  // lp, a2ps and enscript read it.
  if (files.empty() && !stdin_is_terminal) files.emplace_back(kStdStream);
  cl.files = std::move(files);
  int stdin_count = 0;
  for (const std::string& f : cl.files) stdin_count += f == kStdStream;
  // The first check that fails gives the message. Only what was typed counts: a printer named by
  // PRINTER or LPDEST is not looked at here and does not clash with --output. "--copies 1" is
  // accepted with --output, since it asks for no more than one copy.
  if (cl.output && cl.printer) {
    r.error = "--output and --printer exclude each other";
  } else if (cl.files.empty()) {
    r.error = "no file to print";
  } else if (stdin_count > 1) {
    r.error = "standard input (-) can be printed once only";
  } else if (stdin_count == 0 && !cl.stdin_kind.empty()) {
    r.error = "--as tells how to list standard input, and no file is -";
  } else if (stdin_count == 0 && cl.title) {
    r.error = "--title names standard input, and no file is -";
  } else if (cl.output && cl.copies > 1) {
    r.error = "--copies is for a CUPS printer, not for a PDF file (--output)";
  } else if (cl.output && !cl.sides.empty()) {
    r.error = "--sides is for a CUPS printer, not for a PDF file (--output)";
  } else if (cl.output && !cl.job_options.empty()) {
    r.error = "-O passes job options to a CUPS printer, not to a PDF file (--output)";
  } else if (cl.attach_sources && !cl.output) {
    r.error = "--attach-sources embeds the files in a PDF file (--output)";
  } else if (cl.changes_only && !cl.changes) {
    r.error = "--changes-only needs --changes OLD";
  }
  return r;
}

}  // namespace qpl::cli
