// The parser of qpl-print's arguments, in process: the conventions of the other
// printing tools, and the usage errors.

#include "cli/command_line.h"

#include "app/form1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qpl::cli {
namespace {

// Hands argument lists to ParseCommandLine and checks the result, which carries either an error
// text or the parsed line. This wrapper leaves out the second argument, and the parser then acts
// as if standard input were a terminal: a command without files is an error. Most tests walk a
// table and trace the arguments, so a failure names its row. The helpers around the parser, for
// page lists, the printer variables and the messages to scripts, are tested here too. The printer
// test changes this process's environment and has to put it back.
ParseResult Parse(const std::vector<std::string>& args) { return ParseCommandLine(args); }

// In a bundle, the first letter that takes a value ends it: in -qox.pdf the rest is the value, in
// -qo it is the next argument. Only long options split at "=", so -o=x.pdf names the file
// "=x.pdf". A lone "-" is a file, options may follow files, and after "--" everything is a file.
TEST(CommandLine, ShortOptionsBundleAndTakeAttachedValues) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    bool quiet;
    std::vector<std::string> files;
  } cases[] = {
      {{"-qo", "x.pdf", "a.txt"}, "x.pdf", true, {"a.txt"}},
      {{"-ox.pdf", "a.txt"}, "x.pdf", false, {"a.txt"}},
      {{"-qox.pdf", "a.txt"}, "x.pdf", true, {"a.txt"}},
      {{"--output=x.pdf", "a.txt"}, "x.pdf", false, {"a.txt"}},
      {{"--output", "x.pdf", "a.txt", "-q"}, "x.pdf", true, {"a.txt"}},
      // A value that looks like an option is still the value.
      {{"-o", "-q", "a.txt"}, "-q", false, {"a.txt"}},
      {{"-o", "x.pdf", "--", "-q", "--boxed"}, "x.pdf", false, {"-q", "--boxed"}},
      {{"-o", "-", "-", "b.pas"}, "-", false, {"-", "b.pas"}},
      {{"-o=x.pdf", "a.txt"}, "=x.pdf", false, {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ParseResult r = Parse(c.args);
    // The message is evaluated only when the assertion fails, so the error is dereferenced only
    // when there is one.
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.line.output.value_or("(none)"), c.output);
    EXPECT_EQ(r.line.quiet, c.quiet);
    EXPECT_EQ(r.line.files, c.files);
  }
}

TEST(CommandLine, TheChangesAndAttachmentsOptionsAreKept) {
  ParseResult r = ParseCommandLine(
      {"-o", "x.pdf", "--changes", "HEAD~3", "--changes-only", "--attach-sources", "a.pas"});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.line.changes, "HEAD~3");
  EXPECT_TRUE(r.line.changes_only);
  EXPECT_TRUE(r.line.attach_sources);
  ParseResult plain = ParseCommandLine({"-o", "x.pdf", "a.pas"});
  // Without the option the old version is unset, which differs from an empty value: --changes= is
  // a usage error.
  EXPECT_FALSE(plain.line.changes);
  EXPECT_FALSE(plain.line.changes_only || plain.line.attach_sources);
}

TEST(CommandLine, PrinterOptionsAreKept) {
  ParseResult r = Parse({"-Poffice", "-n2", "--sides=two-sided-long-edge", "-O", "job-priority=10",
                         "-Oprint-quality=5", "--pages", "3-7,10,12-", "--boxed", "--no-boxed",
                         "--summary", "a.txt"});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.line.printer, "office");
  EXPECT_EQ(r.line.copies, 2);
  EXPECT_EQ(r.line.sides, "two-sided-long-edge");
  EXPECT_EQ(r.line.job_options, (std::vector<std::pair<std::string, std::string>>{
                                    {"job-priority", "10"}, {"print-quality", "5"}}));
  // 0 as the last page means an open end, so 12- is kept as {12, 0}, while the single page 10
  // becomes {10, 10}.
  EXPECT_EQ(r.line.pages, (std::vector<PageRange>{{3, 7}, {10, 10}, {12, 0}}));
  // Switches are recorded in the order given and not merged: --boxed --no-boxed leaves two
  // entries. Whoever applies them must go from first to last for the later one to win.
  EXPECT_EQ(r.line.flags,
            (std::vector<std::pair<OptionBox, bool>>{
                {OptionBox::Boxed, true}, {OptionBox::Boxed, false}, {OptionBox::Summary, true}}));
  EXPECT_EQ(r.line.font, std::nullopt);
  r = Parse({"--font", "mono", "--font=times", "a.txt"});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.line.font, "times");  // the last one given
  r = Parse({"-", "--as", "PAS", "-t", "Piped"});
  ASSERT_FALSE(r.error) << *r.error;
  // The kind is stored in lower case however it was typed, so PAS is kept as pas.
  EXPECT_EQ(r.line.stdin_kind, "pas");
  EXPECT_EQ(r.line.title, "Piped");
  // Every kind the Print command lists is one --as takes, and --help names it.
  for (const TForm1::FileKind& kind : TForm1::FileKinds()) {
    SCOPED_TRACE(kind.name);
    r = Parse({"--as", kind.name, "-"});
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.line.stdin_kind, kind.name);
    // The blank before the name keeps a kind from being found in the middle or at the end of a
    // longer word of the help text.
    EXPECT_NE(std::string(UsageText()).find(std::string(" ") + kind.name), std::string::npos);
  }
}

TEST(CommandLine, SyntaxIsTheSettingsFilesUnlessGiven) {
  // Unset is a third state beside the two syntaxes, so a caller can tell that the command line
  // made no choice.
  EXPECT_EQ(Parse({"a.pas"}).line.syntax, std::nullopt);
  EXPECT_EQ(Parse({"--syntax", "classic", "a.pas"}).line.syntax, pascal::Syntax::kClassic);
  EXPECT_EQ(Parse({"--syntax=TODAY", "a.pas"}).line.syntax, pascal::Syntax::kToday);
}

TEST(CommandLine, CrossReferenceIsTheSettingsFilesUnlessGiven) {
  EXPECT_EQ(Parse({"a.dpr"}).line.xref, std::nullopt);
  EXPECT_EQ(Parse({"--xref", "a.dpr"}).line.xref, true);
  // Unlike the recorded switches this is one value, and the later option overwrites the earlier
  // one.
  EXPECT_EQ(Parse({"--xref", "--no-xref", "a.dpr"}).line.xref, false);
  // A switch with a value is refused even when the value looks like "on".
  EXPECT_EQ(Parse({"--xref=1", "a.dpr"}).error.value_or(""), "option '--xref' takes no value");
}

TEST(CommandLine, ActionsAnswerWhateverElseIsGiven) {
  EXPECT_EQ(Parse({"--help"}).line.action, Action::Help);
  // Asking for help does not end the parsing: an unknown option after -h is still reported.
  EXPECT_EQ(Parse({"-h", "--frob"}).error.value_or(""), "unknown option '--frob'");
  EXPECT_EQ(Parse({"-qh"}).line.action, Action::Help);
  EXPECT_EQ(Parse({"--version"}).line.action, Action::Version);
  EXPECT_EQ(Parse({"-V"}).line.action, Action::Version);
  ParseResult r = Parse({"--form-to-text", "Main.dfm"});
  EXPECT_EQ(r.line.action, Action::FormToText);
  EXPECT_EQ(r.line.files, std::vector<std::string>{"Main.dfm"});
}

// Long options may be shortened to a prefix that only they have, as getopt_long
// takes them; an exact name wins over the longer names it starts.
TEST(CommandLine, UnambiguousPrefixesOfLongOptions) {
  // These prefixes are just long enough: --pap can only be --paper, while --pa would also fit
  // --pages and is refused as ambiguous. A prefix works with an attached value, as in --out=x.pdf,
  // and for the --no- forms. The paper name is taken in either case.
  ParseResult r = Parse({"--out=x.pdf", "--pap", "a5", "--summ", "--no-box", "--qui", "a.txt"});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.line.output.value_or(""), "x.pdf");
  EXPECT_EQ(r.line.paper, PaperSize::A5);
  EXPECT_TRUE(r.line.quiet);
  EXPECT_EQ(r.line.flags, (std::vector<std::pair<OptionBox, bool>>{{OptionBox::Summary, true},
                                                                   {OptionBox::Boxed, false}}));
}

// The two options undo each other and the last one counts: --no-settings --settings my.ini reads
// my.ini, and the reverse order reads nothing. /dev/null is turned into no_settings with the path
// left unset, so callers have one state to check for "no file".
TEST(CommandLine, NoSettingsFileIsReadWithNoSettingsOrTheNullDevice) {
  struct Case {
    std::vector<std::string> args;
    bool no_settings;
    std::optional<std::string> settings;
  } cases[] = {
      {{"a.txt"}, false, std::nullopt},
      {{"--no-settings", "a.txt"}, true, std::nullopt},
      {{"--settings", "/dev/null", "a.txt"}, true, std::nullopt},
      {{"--settings=/dev/null", "a.txt"}, true, std::nullopt},
      {{"--no-settings", "--settings", "my.ini", "a.txt"}, false, "my.ini"},
      {{"--settings", "my.ini", "--no-settings", "a.txt"}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ParseResult r = Parse(c.args);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.line.no_settings, c.no_settings);
    EXPECT_EQ(r.line.settings, c.settings);
  }
}

// Without a file, standard input is the file unless it is a terminal.
TEST(CommandLine, StandardInputIsTheFileWhenNoneIsNamedAndItIsNoTerminal) {
  // false says that standard input is no terminal. The "-" is then added as the file, which is
  // also what makes --as and -t valid here, since both are errors when no file is "-".
  ParseResult piped = ParseCommandLine({"-o", "x.pdf", "--as", "pas", "-t", "Tools.pas"}, false);
  ASSERT_FALSE(piped.error) << *piped.error;
  EXPECT_EQ(piped.line.files, std::vector<std::string>{"-"});
  EXPECT_EQ(piped.line.title.value_or(""), "Tools.pas");
  // A named file is enough to keep standard input out, piped or not.
  EXPECT_EQ(ParseCommandLine({"-o", "x.pdf", "a.txt"}, false).line.files,
            std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ParseCommandLine({"-o", "x.pdf"}, true).error.value_or(""), "no file to print");
}

// PRINTER goes before LPDEST, and an empty variable counts as unset: with PRINTER="" and
// LPDEST=lab the queue is lab, named by LPDEST. The variable's name is returned with the queue so
// that a message can mention it.
TEST(CommandLine, PrinterOrLpdestNamesTheQueue) {
  struct Case {
    const char* printer;  // nullptr: unset
    const char* lpdest;
    std::optional<std::string> name, variable;
  } cases[] = {
      {nullptr, nullptr, std::nullopt, std::nullopt},
      {"office", "lab", "office", "PRINTER"},
      {nullptr, "lab", "lab", "LPDEST"},
      {"", "lab", "lab", "LPDEST"},
      {"", "", std::nullopt, std::nullopt},
  };
  const char* kept[] = {std::getenv("PRINTER"), std::getenv("LPDEST")};
  // Copied into strings because the pointers from getenv may no longer be valid once setenv or
  // unsetenv has run.
  const std::optional<std::string> saved[] = {
      kept[0] ? std::optional<std::string>(kept[0]) : std::nullopt,
      kept[1] ? std::optional<std::string>(kept[1]) : std::nullopt};
  // A null value removes the variable and "" sets it to empty; the table needs both.
  auto set = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("PRINTER", c.printer);
    set("LPDEST", c.lpdest);
    const auto named = PrinterOfEnvironment();
    // These checks must not be fatal: an ASSERT would leave the test before the lines that restore
    // both variables, and later tests in this process would see the table's values.
    EXPECT_EQ(named ? std::optional<std::string>(named->name) : std::nullopt, c.name);
    EXPECT_EQ(named ? std::optional<std::string>(named->variable) : std::nullopt, c.variable);
  }
  set("PRINTER", saved[0] ? saved[0]->c_str() : nullptr);
  set("LPDEST", saved[1] ? saved[1]->c_str() : nullptr);
}

// A failure is told to be about the queue a variable named only when it names
// that queue; a job is reported as lp reports it.
TEST(CommandLine, WhatScriptsAreToldAsLpTellsThem) {
  EXPECT_EQ(NamingVariable("There is no printer \"office\"", "office", "LPDEST"),
            "There is no printer \"office\" (the printer LPDEST names)");
  EXPECT_EQ(NamingVariable("The printer \"office\" is stopped: jam", "office", "PRINTER"),
            "The printer \"office\" is stopped: jam (the printer PRINTER names)");
  // The text does not mention the queue, so it stays as it is; the variable has nothing to do with
  // a server that is silent.
  EXPECT_EQ(
      NamingVariable("The CUPS server /run/x did not answer within 30 s", "office", "PRINTER"),
      "The CUPS server /run/x did not answer within 30 s");
  // office-2 only begins with the queue's name and is another printer, so no variable is blamed
  // for it.
  EXPECT_EQ(NamingVariable("There is no printer \"office-2\"", "office", "PRINTER"),
            "There is no printer \"office-2\"");
  // The form is that of lp, "request id is QUEUE-JOB", but the number in brackets counts pages
  // where lp counts files.
  EXPECT_EQ(RequestIdLine("office", 42, 3), "request id is office-42 (3 page(s))");
}

// The texts are compared whole, so rewording a message means changing its row. An option is named
// as it was typed: -n or --copies, and --qu for a shortened --quiet. In a bundle only the bad
// letter is named, so -qx reports -x. An empty value and a missing one have different messages.
// Job options that have an option of their own, such as media, are refused with a pointer to it.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"a.txt", "--frob"}, "unknown option '--frob'"},
      {{"-qx", "a.txt"}, "unknown option '-x'"},
      {{"a.txt", "-o"}, "option '-o' needs a value"},
      {{"a.txt", "--output"}, "option '--output' needs a value"},
      {{"--output=", "a.txt"}, "option '--output' needs a file name"},
      {{"--quiet=yes", "a.txt"}, "option '--quiet' takes no value"},
      {{}, "no file to print"},
      {{"-o", "x.pdf"}, "no file to print"},
      {{"-", "-"}, "standard input (-) can be printed once only"},
      {{"-o", "x.pdf", "-P", "lp", "a.txt"}, "--output and --printer exclude each other"},
      {{"--as", "pas", "a.txt"}, "--as tells how to list standard input, and no file is -"},
      {{"--title", "x", "a.txt"}, "--title names standard input, and no file is -"},
      {{"--as", "exe", "-"},
       "--as takes a kind of file that qpl-print lists (dpr, lpr, dpk, pas, pp, inc, txt, dfm, "
       "lfm, fmx), not 'exe'"},
      {{"--as", ".pas", "-"},
       "--as takes a kind of file that qpl-print lists (dpr, lpr, dpk, pas, pp, inc, txt, dfm, "
       "lfm, fmx), not '.pas'"},
      {{"--pages", "7-3", "a.txt"}, "--pages takes running page numbers such as 3-7,10, not '7-3'"},
      {{"-n", "0", "a.txt"}, "option '-n' takes a number of copies from 1 to 999, not '0'"},
      {{"--copies=2x", "a.txt"},
       "option '--copies' takes a number of copies from 1 to 999, not '2x'"},
      {{"--sides", "duplex", "a.txt"},
       "--sides takes one-sided, two-sided-long-edge or two-sided-short-edge, not 'duplex'"},
      {{"-O", "media", "a.txt"}, "-O takes a job option as NAME=VALUE, not 'media'"},
      {{"-O", "=A4", "a.txt"}, "-O takes a job option as NAME=VALUE, not '=A4'"},
      {{"-O", "copies=2", "a.txt"}, "-O copies=...: use --copies instead"},
      {{"-Osides=one-sided", "a.txt"}, "-O sides=...: use --sides instead"},
      {{"-O", "media=A4", "a.txt"}, "-O media=...: use --paper instead"},
      {{"-O", "page-ranges=1-2", "a.txt"}, "-O page-ranges=...: use --pages instead"},
      {{"-o", "x.pdf", "-n", "2", "a.txt"},
       "--copies is for a CUPS printer, not for a PDF file (--output)"},
      {{"-o", "x.pdf", "--sides", "one-sided", "a.txt"},
       "--sides is for a CUPS printer, not for a PDF file (--output)"},
      {{"-o", "x.pdf", "-O", "a=b", "a.txt"},
       "-O passes job options to a CUPS printer, not to a PDF file (--output)"},
      {{"--attach-sources", "a.txt"}, "--attach-sources embeds the files in a PDF file (--output)"},
      {{"-o", "x.pdf", "--changes-only", "a.pas"}, "--changes-only needs --changes OLD"},
      {{"-o", "x.pdf", "--changes=", "a.pas"},
       "option '--changes' needs a file, a folder or a revision"},
      {{"-o", "x.pdf", "a.pas", "--changes"}, "option '--changes' needs a value"},
      {{"--form-to-text", "a.dfm", "b.txt"},
       "--form-to-text converts one form file and prints nothing"},
      {{"--paper", "A6", "a.txt"},
       "--paper takes one of A3, A4, A5, B5, Letter, Legal, Executive, not 'A6'"},
      {{"--font", "courier", "a.txt"}, "--font takes times or mono, not 'courier'"},
      {{"--syntax", "delphi", "a.pas"}, "--syntax takes classic or today, not 'delphi'"},
      // Near misses get the nearest name; other words do not.
      {{"--sumary", "a.txt"}, "unknown option '--sumary'; did you mean '--summary'?"},
      {{"--boxd", "a.txt"}, "unknown option '--boxd'; did you mean '--boxed'?"},
      {{"--nubmered", "a.txt"}, "unknown option '--nubmered'; did you mean '--numbered'?"},
      {{"--prnter=x", "a.txt"}, "unknown option '--prnter'; did you mean '--printer'?"},
      {{"--colour", "a.txt"}, "unknown option '--colour'"},
      // A prefix that more than one option has names them all.
      {{"--pa", "A4", "a.txt"}, "option '--pa' is ambiguous: --paper, --pages"},
      {{"--no-s", "a.txt"}, "option '--no-s' is ambiguous: --no-settings, --no-summary"},
      {{"--qu=1", "a.txt"}, "option '--qu' takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // If the parser accepts a wrong command, the failure shows "(no error)" beside the expected
    // message.
    EXPECT_EQ(Parse(c.args).error.value_or("(no error)"), c.error);
  }
}

// -4 starts at page 1 and 12- has no end. A typed 0 is refused, as in 3-0, so it cannot be
// mistaken for the 0 that marks an open end. Blanks, empty items and a number too large for an int
// make the whole list invalid; nothing is skipped or cut down.
TEST(CommandLine, PageLists) {
  struct Case {
    const char* text;
    std::vector<PageRange> ranges;  // empty: not a page list
  } cases[] = {
      {"3", {{3, 3}}},     {"3-7,10", {{3, 7}, {10, 10}}},
      {"-4", {{1, 4}}},    {"12-", {{12, 0}}},
      {"5-5", {{5, 5}}},   {"", {}},
      {"0", {}},           {"3,", {}},
      {",3", {}},          {"-", {}},
      {"3-0", {}},         {"a-b", {}},
      {"1-2-3", {}},       {" 3", {}},
      {"99999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ranges = ParsePageList(c.text);
    // An empty vector can mark the texts to be refused because no accepted row yields one.
    if (c.ranges.empty()) {
      EXPECT_FALSE(ranges);
    } else {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(ranges);
      EXPECT_EQ(*ranges, c.ranges);
    }
  }
  // Of pages 1 to 14 this leaves out 1, 2, 8, 9 and 11; from 12 on the open range takes the rest.
  const std::vector<PageRange> ranges = {{3, 7}, {10, 10}, {12, 0}};
  std::vector<int> selected;
  for (int page = 1; page <= 14; ++page)
    if (PageSelected(ranges, page)) selected.push_back(page);
  EXPECT_EQ(selected, (std::vector<int>{3, 4, 5, 6, 7, 10, 12, 13, 14}));
  // An empty list restricts nothing, so a print without --pages needs no special case.
  EXPECT_TRUE(PageSelected({}, 42));
}

}  // namespace
}  // namespace qpl::cli
