// End to end: qpl-print prints a unit into a real PDF, which poppler reads back.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command line; its stdout goes to out. Returns the exit status.
int RunCommand(const std::string& command, const std::string& out) {
  // Error output goes into the same file, so a failed check can print it. The paths stand in
  // single quotes and must not contain one. A command that did not exit normally gives -1, which
  // no caller takes for success.
  const int rc = std::system((command + " > '" + out + "' 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Prints source through qpl-print into a PDF, boxed and without line numbers,
// with no settings file of the user's involved.
std::string PrintToPdf(TempDir& dir, const std::string& name, const std::string& source) {
  const std::string unit = dir.Write(name, source);
  const std::string pdf = dir / "out.pdf";
  // Each option is given explicitly and the settings directory lies inside dir, so the result does
  // not depend on who runs the test.
  const std::string command = "XDG_CONFIG_HOME='" + (dir / "config") + "' '" + QPL_BIN_DIR +
                              "/qpl-print' -q --boxed --no-numbered "
                              "--no-summary --no-include-dfm -o '" +
                              pdf + "' '" + unit + "'";
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
  // path is returned even when printing failed.
  const int rc = RunCommand(command, dir / "qpl-print.log");
  EXPECT_EQ(rc, 0) << Slurp(dir / "qpl-print.log");
  return pdf;
}

// The content of every text element of pdftohtml's XML: one per printed line,
// with <b> and <i> around the runs in bold and italic fonts.
std::vector<std::string> StyledLines(TempDir& dir, const std::string& pdf) {
  const std::string xml = dir / "out.xml";
  EXPECT_EQ(RunCommand("pdftohtml -xml -i -stdout '" + pdf + "'", xml), 0) << Slurp(xml);
  std::vector<std::string> out;
  std::istringstream in(Slurp(xml));
  std::string line;
  while (std::getline(in, line)) {
    // Anything but a text element is skipped, including messages mixed in from the error output.
    // What is kept lies between the first '>' and the last "</text>", so <b> and <i> inside the
    // element survive.
    if (line.rfind("<text ", 0) != 0) continue;
    const auto open = line.find('>');
    const auto close = line.rfind("</text>");
    if (open != std::string::npos && close != std::string::npos && close > open)
      out.push_back(line.substr(open + 1, close - open - 1));
  }
  return out;
}

// The whole line must match, so a missing or misplaced tag fails the test.
bool Holds(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines)
    if (l == wanted) return true;
  return false;
}

// Keywords must be bold and comments italic, with blanks and punctuation outside the tags. The
// begin inside the quoted string is the counter-example: it has to stay plain.
TEST(UnitListingEndToEnd, ThePdfShowsBoldAndItalicRunsWhereTheyBelong) {
  TempDir dir;
  const std::string pdf = PrintToPdf(dir, "Demo.pas",
                                     "unit Demo;\n"
                                     "{ a comment }\n"
                                     "implementation\n"
                                     "procedure Greet;\n"
                                     "begin { note } end;\n"
                                     "  s := 'begin';\n"
                                     "end.\n");
  const auto lines = StyledLines(dir, pdf);
  const char* expected[] = {
      "<b>unit</b> Demo;",
      "<i>{ a comment }</i>",
      "<b>implementation</b>",
      "<b>procedure</b> Greet;",
      "<b>begin</b> <i>{ note }</i> <b>end</b>;",
      "  s := 'begin';",
      "<b>end</b>.",
  };
  for (const char* e : expected) {
    EXPECT_TRUE(Holds(lines, e)) << "no line " << e << " in:\n" << testing::PrintToString(lines);
  }
}

TEST(UnitListingEndToEnd, AccentedLettersPrintAsThemselvesInBothEncodings) {
  struct Case {
    const char* name;
    // The literals are broken before the "e" of the last word because a hex escape takes in every
    // hex digit that follows, and "e" is one.
    std::string source;
  } cases[] = {
      {"UTF-8",
       "unit Caf;\n{ caf\xC3\xA9 cr\xC3\xA8me }\nvar Gr\xC3\xB6\xC3\x9F"
       "e: Integer;\n"},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBFunit Caf;\n{ caf\xC3\xA9 cr\xC3\xA8me }\nvar Gr\xC3\xB6\xC3\x9F"
       "e: Integer;\n"},
      {"Windows-1252",
       "unit Caf;\n{ caf\xE9 cr\xE8me }\nvar Gr\xF6\xDF"
       "e: Integer;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string pdf = PrintToPdf(dir, "Caf.pas", c.source);
    const std::string text_file = dir / "out.txt";
    ASSERT_EQ(
        RunCommand("pdftotext -layout '" + pdf + "' '" + text_file + "'", dir / "pdftotext.log"),
        0);
    // The three sources hold the same text, so one expectation in UTF-8, the encoding pdftotext
    // writes here, serves them all. The accents are looked for in a comment and in an identifier,
    // which are printed in different styles.
    const std::string text = Slurp(text_file);
    EXPECT_NE(text.find("{ caf\xC3\xA9 cr\xC3\xA8me }"), std::string::npos) << text;
    EXPECT_NE(text.find("var Gr\xC3\xB6\xC3\x9F"
                        "e: Integer;"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace qpl::test
