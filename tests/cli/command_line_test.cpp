// The parser of qpl-print's arguments, in process: the conventions of the other
// printing tools, and the usage errors.

#include "cli/command_line.h"

#include "app/form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpl::cli {
namespace {

ParseResult Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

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
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.line.output.value_or("(none)"), c.output);
    EXPECT_EQ(r.line.quiet, c.quiet);
    EXPECT_EQ(r.line.files, c.files);
  }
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
  EXPECT_EQ(r.line.pages, (std::vector<PageRange>{{3, 7}, {10, 10}, {12, 0}}));
  EXPECT_EQ(r.line.flags,
            (std::vector<std::pair<OptionBox, bool>>{
                {OptionBox::Boxed, true}, {OptionBox::Boxed, false}, {OptionBox::Summary, true}}));
  r = Parse({"-", "--as", "PAS", "-t", "Piped"});
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.line.stdin_kind, "pas");
  EXPECT_EQ(r.line.title, "Piped");
  // Every kind the Print command lists is one --as takes, and --help names it.
  for (const TForm1::FileKind& kind : TForm1::FileKinds()) {
    SCOPED_TRACE(kind.name);
    r = Parse({"--as", kind.name, "-"});
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.line.stdin_kind, kind.name);
    EXPECT_NE(std::string(UsageText()).find(std::string(" ") + kind.name), std::string::npos);
  }
}

TEST(CommandLine, SyntaxIsTheSettingsFilesUnlessGiven) {
  EXPECT_EQ(Parse({"a.pas"}).line.syntax, std::nullopt);
  EXPECT_EQ(Parse({"--syntax", "classic", "a.pas"}).line.syntax, pascal::Syntax::kClassic);
  EXPECT_EQ(Parse({"--syntax=TODAY", "a.pas"}).line.syntax, pascal::Syntax::kToday);
}

TEST(CommandLine, CrossReferenceIsTheSettingsFilesUnlessGiven) {
  EXPECT_EQ(Parse({"a.dpr"}).line.xref, std::nullopt);
  EXPECT_EQ(Parse({"--xref", "a.dpr"}).line.xref, true);
  EXPECT_EQ(Parse({"--xref", "--no-xref", "a.dpr"}).line.xref, false);
  EXPECT_EQ(Parse({"--xref=1", "a.dpr"}).error.value_or(""), "option '--xref' takes no value");
}

TEST(CommandLine, ActionsAnswerWhateverElseIsGiven) {
  EXPECT_EQ(Parse({"--help"}).line.action, Action::Help);
  EXPECT_EQ(Parse({"-h", "--frob"}).error.value_or(""), "unknown option '--frob'");
  EXPECT_EQ(Parse({"-qh"}).line.action, Action::Help);
  EXPECT_EQ(Parse({"--version"}).line.action, Action::Version);
  EXPECT_EQ(Parse({"-V"}).line.action, Action::Version);
  ParseResult r = Parse({"--form-to-text", "Main.dfm"});
  EXPECT_EQ(r.line.action, Action::FormToText);
  EXPECT_EQ(r.line.files, std::vector<std::string>{"Main.dfm"});
}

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
       "lfm), not 'exe'"},
      {{"--as", ".pas", "-"},
       "--as takes a kind of file that qpl-print lists (dpr, lpr, dpk, pas, pp, inc, txt, dfm, "
       "lfm), not '.pas'"},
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
      {{"--form-to-text", "a.dfm", "b.txt"},
       "--form-to-text converts one form file and prints nothing"},
      {{"--paper", "A6", "a.txt"},
       "--paper takes one of A3, A4, A5, B5, Letter, Legal, Executive, not 'A6'"},
      {{"--syntax", "delphi", "a.pas"}, "--syntax takes classic or today, not 'delphi'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Parse(c.args).error.value_or("(no error)"), c.error);
  }
}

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
    if (c.ranges.empty()) {
      EXPECT_FALSE(ranges);
    } else {
      ASSERT_TRUE(ranges);
      EXPECT_EQ(*ranges, c.ranges);
    }
  }
  const std::vector<PageRange> ranges = {{3, 7}, {10, 10}, {12, 0}};
  std::vector<int> selected;
  for (int page = 1; page <= 14; ++page)
    if (PageSelected(ranges, page)) selected.push_back(page);
  EXPECT_EQ(selected, (std::vector<int>{3, 4, 5, 6, 7, 10, 12, 13, 14}));
  EXPECT_TRUE(PageSelected({}, 42));
}

}  // namespace
}  // namespace qpl::cli
