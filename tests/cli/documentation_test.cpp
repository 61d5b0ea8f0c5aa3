// What qpl-print tells about itself agrees everywhere: its --help, its man page,
// its bash completion and its version.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "cli/command_line.h"
#include "platform/paper.h"
#include "platform/runtime.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// The options --help names: every -x and --name at the start of an option
// line or after a comma there.
std::set<std::string> HelpOptions() {
  std::set<std::string> options;
  std::istringstream help(cli::UsageText());
  const std::regex option("(^|, )(--?[A-Za-z][-A-Za-z]*)");
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    const std::string head = line.substr(0, line.find("  ", 2) == std::string::npos
                                                ? line.size()
                                                : line.find("  ", line.find_first_not_of(' ')));
    std::string rest = head.substr(head.find_first_not_of(' '));
    for (std::sregex_iterator it(rest.begin(), rest.end(), option), end; it != end; ++it)
      options.insert((*it)[2]);
  }
  return options;
}

// The man page's text with its font changes and escaped dashes undone.
std::string ManText(const std::string& path) {
  std::string text = ReadFileBytes(path);
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

TEST(Documentation, HelpNamesTheOptionsThatExist) {
  const std::set<std::string> options = HelpOptions();
  for (const char* o : {"-o",        "--output",
                        "-P",        "-d",
                        "--printer", "--no-db-structure",
                        "--pages",   "-n",
                        "--copies",  "--sides",
                        "-O",        "--as",
                        "-t",        "--title",
                        "-q",        "--form-to-text",
                        "-h",        "--help",
                        "-V",        "--version"})
    EXPECT_EQ(options.count(o), 1u) << o;
  // Each of them parses (those that take a value get one).
  for (const std::string& o : options) {
    auto r = cli::ParseCommandLine({o, "1", "-"});
    EXPECT_FALSE(r.error && r.error->find("unknown option") != std::string::npos) << o;
  }
}

TEST(Documentation, TheManPageDescribesEveryOptionOfHelp) {
  // An option is described where a paragraph (.TP) starts with it.
  std::set<std::string> described;
  std::istringstream man(ManText(QPL_SOURCE_DIR "/docs/qpl-print.1.in"));
  const std::regex option("(^|[ ,])(--?[A-Za-z][-A-Za-z]*)");
  bool tag = false;
  for (std::string line; std::getline(man, line);) {
    if (tag)
      for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
        described.insert((*it)[2]);
    tag = line == ".TP";
  }
  for (const std::string& o : HelpOptions()) EXPECT_EQ(described.count(o), 1u) << o;
}

// Whether text holds word as a word of its own: no letter, digit or dash on
// either side ("-o" is not in "--output", "PAS" not in "PASCAL").
bool HoldsWord(const std::string& text, const std::string& word) {
  auto part_of_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool open = at == 0 || !part_of_word(text[at - 1]);
    const std::size_t end = at + word.size();
    if (open && (end == text.size() || !part_of_word(text[end]))) return true;
  }
  return false;
}

// The option table and the table of kinds are the truth; every text that tells
// of them names all of them, so that none goes stale when a row is added.
TEST(Documentation, EveryOptionOfTheTableIsInHelpManPageAndInAppHelp) {
  const std::vector<std::string> table = cli::OptionNames();
  const std::set<std::string> help = HelpOptions();
  EXPECT_EQ(help, std::set<std::string>(table.begin(), table.end()))
      << "--help lists exactly the options of the table";
  const std::string man = ManText(QPL_SOURCE_DIR "/docs/qpl-print.1.in");
  const std::string in_app = ReadFileBytes(QPL_SOURCE_DIR "/help/qpl-32.hlp");
  for (const std::string& o : table) {
    EXPECT_TRUE(HoldsWord(man, o)) << "qpl-print(1) lacks " << o;
    EXPECT_TRUE(HoldsWord(in_app, o)) << "the help file lacks " << o;
  }
}

TEST(Documentation, EveryKindOfFileIsInTheManPagesAndTheInAppHelp) {
  const std::string man = ManText(QPL_SOURCE_DIR "/docs/qpl-print.1.in");
  const std::string in_app = ReadFileBytes(QPL_SOURCE_DIR "/help/qpl-32.hlp");
  for (const TForm1::FileKind& kind : TForm1::FileKinds()) {
    // As the Print command tells them apart: the last three letters.
    std::string key = UpperCase(kind.name);
    if (key.size() < 3) key.insert(0, ".");
    EXPECT_NE(man.find(key), std::string::npos) << "qpl-print(1) lacks " << key;
    EXPECT_TRUE(HoldsWord(man, kind.name)) << "qpl-print(1)'s --as lacks " << kind.name;
    EXPECT_NE(in_app.find(std::string(".") + kind.name), std::string::npos)
        << "the help file lacks ." << kind.name;
  }
}

TEST(Documentation, TheWindowsPageAndTheHelpNameEveryCheckBox) {
  FormFixture f;
  const std::string man = ManText(QPL_SOURCE_DIR "/docs/qpl.1.in");
  const std::string in_app = ReadFileBytes(QPL_SOURCE_DIR "/help/qpl-32.hlp");
  for (const TCheckBox* box : {&f.form->CheckBox1, &f.form->CheckBox2, &f.form->CheckBox3,
                               &f.form->CheckBox4, &f.form->CheckBox5, &f.form->CheckBox6}) {
    EXPECT_TRUE(HoldsWord(man, box->Caption)) << "qpl(1) lacks " << box->Caption;
    EXPECT_NE(in_app.find("<b>" + box->Caption + "</b>"), std::string::npos) << box->Caption;
  }
  for (const char* o : {"--help", "--version"}) EXPECT_TRUE(HoldsWord(man, o)) << o;
}

TEST(Documentation, OneVersionEverywhere) {
  RunResult r = RunQplPrint({"--version"}, "/");
  EXPECT_EQ(r.out, "qpl-print " QPL_VERSION "\n");
  for (const char* page : {"qpl-print.1", "qpl.1"}) {
    const std::string path = std::string(QPL_BUILD_DIR) + "/doc/" + page;
    if (!fs::exists(path)) continue;  // the window's page is made with the window only
    EXPECT_NE(ReadFileBytes(path).find("\"qpl " QPL_VERSION "\""), std::string::npos) << page;
  }
  EXPECT_EQ(ReadFileBytes(QPL_BUILD_DIR "/doc/changelog").rfind("qpl (" QPL_VERSION ") ", 0), 0u);
}

// Completes the words of a command line as bash does at the last word, in folder
// cwd, with PATH starting at bin (for a stand-in lpstat).
std::vector<std::string> Complete(const std::vector<std::string>& words, const std::string& cwd,
                                  const std::string& bin) {
  std::string script = "source '" QPL_SOURCE_DIR "/data/qpl-print.bash-completion'; COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script +=
      "); COMP_CWORD=" + std::to_string(words.size() - 1) +
      "; _qpl_print; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort; shopt -q extglob && echo "
      "EXTGLOB-LEFT-ON; true";
  RunResult r =
      Run("/bin/bash", {"--norc", "-c", script}, cwd, {"", {"PATH=" + bin + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(Documentation, BashCompletesOptionsPrintersAndPrintableFiles) {
  TempDir dir;
  for (const char* f : {"a.pas", "B.DPR", "c.exe", "d.pdf", "e.lfm", "f.pp", "g.FMX", "sub/x.txt"})
    dir.Write(f, "x");
  dir.Write("bin/lpstat", "#!/bin/sh\n[ \"$1\" = -e ] && printf 'office\\nlab-pdf\\n'\n");
  fs::permissions(dir / "bin/lpstat", fs::perms::owner_all);
  const std::string cwd = dir.path().string(), bin = dir / "bin";

  const std::set<std::string> help = HelpOptions();
  const std::vector<std::string> all = Complete({"qpl-print", "-"}, cwd, bin);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), help);

  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  } cases[] = {
      {{"qpl-print", "--no-b"}, {"--no-boxed"}},
      {{"qpl-print", "-P", ""}, {"lab-pdf", "office"}},
      {{"qpl-print", "--printer=o"}, {"office"}},
      // As bash splits the words at "=".
      {{"qpl-print", "--paper", "=", "Le"}, {"Legal", "Letter"}},
      {{"qpl-print", "--sides", "=", ""},
       {"one-sided", "two-sided-long-edge", "two-sided-short-edge"}},
      {{"qpl-print", "--printer", "="}, {"lab-pdf", "office"}},
      {{"qpl-print", "--as", "=", "d"}, {"dfm", "dpk", "dpr"}},
      {{"qpl-print", "--sides", "two"}, {"two-sided-long-edge", "two-sided-short-edge"}},
      {{"qpl-print", "--as", "p"}, {"pas", "pp"}},
      {{"qpl-print", "-q", ""}, {"B.DPR", "a.pas", "bin", "e.lfm", "f.pp", "g.FMX", "sub"}},
      {{"qpl-print", "-o", ""}, {"bin", "d.pdf", "sub"}},
      {{"qpl-print", "--form-to-text", ""}, {"bin", "e.lfm", "g.FMX", "sub"}},
      {{"qpl-print", "--changes", ""},
       {"B.DPR", "a.pas", "bin", "c.exe", "d.pdf", "e.lfm", "f.pp", "g.FMX", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(Complete(c.words, cwd, bin), c.offered);
  }
  // The paper names and the kinds are those the program takes.
  std::set<std::string> papers;
  std::istringstream names(PaperNames());
  for (std::string name; std::getline(names >> std::ws, name, ',');) papers.insert(name);
  const std::vector<std::string> offered = Complete({"qpl-print", "--paper", ""}, cwd, bin);
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), papers);
  std::set<std::string> kinds;
  for (const TForm1::FileKind& kind : TForm1::FileKinds()) kinds.insert(kind.name);
  const std::vector<std::string> as = Complete({"qpl-print", "--as", ""}, cwd, bin);
  EXPECT_EQ(std::set<std::string>(as.begin(), as.end()), kinds);
}

}  // namespace
}  // namespace qpl::test
