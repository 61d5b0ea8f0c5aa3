// A project's units laid out on worker threads: whatever the number of workers,
// qpl-print writes the same PDF, byte for byte, the same status lines and
// messages in the same order, and ends with the same status, as when the units
// are laid out one after the other where they are printed (no workers).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/workers_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// A unit of lines lines, each with a routine heading now and then and text in
// the given encoding's characters.
std::string UnitSource(const std::string& name, int lines, const std::string& text) {
  std::string s = "unit " + name + ";\r\n\r\ninterface\r\n\r\nconst\r\n  Greeting = '" + text +
                  "';\r\n\r\nimplementation\r\n\r\n";
  for (int i = 0; i < lines; ++i) {
    if (i % 40 == 0) s += "procedure Step" + std::to_string(i) + "(A: Integer);\r\nbegin\r\n";
    s += "  { " + text + " } Writeln('" + name + " line " + std::to_string(i) + "');\r\n";
    if (i % 40 == 39) s += "end;\r\n\r\n";
  }
  s += "end;\r\n\r\nend.\r\n";
  return s;
}

struct UnitsAhead : WorkersFixture {};

TEST_F(UnitsAhead, TheDemoProjectIsTheSameWithAnyWorkers) {
  fs::copy(fs::path(QPL_SOURCE_DIR) / "examples/demo", dir.path() / "demo",
           fs::copy_options::recursive);
  dir.Write("THEQPL32.INI", "");
  const std::vector<std::string> options[] = {
      {"--boxed", "--numbered", "--summary", "--include-dfm", "--db-structure", "--attach-sources"},
      {"--no-boxed", "--numbered", "--summary", "--include-dfm"},
      {"--boxed", "--no-numbered", "--no-summary", "--no-include-dfm", "--pages", "2-4"},
  };
  for (std::vector<std::string> args : options) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    args.push_back("demo/app/Demo.dpr");
    ExpectTheSameWithAnyWorkers(args, 0);
  }
}

// Units in Windows-1252 and in UTF-8 (scripts the pinned faces lack among them),
// long and short ones, a unit named twice, one that is not there, one whose form
// is there (as text) and some whose forms are missing.
struct AMixedProject : UnitsAhead {
  void SetUp() override {
    dir.Write("THEQPL32.INI", "");
    std::string project = "program Mixed;\r\n\r\nuses\r\n";
    auto name = [&project](const std::string& unit, const std::string& file) {
      project += "  " + unit + " in '" + file + "',\r\n";
    };
    const std::string texts[] = {
        "caf\xE9 na\xEFve \x80 5",                                    // Windows-1252
        "caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xB4\xD0\xB0",      // UTF-8, Greek, Cyrillic
        "\xE4\xB8\xAD\xE6\x96\x87 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",  // Chinese, Arabic
        "plain ASCII",
    };
    for (int i = 0; i < 12; ++i) {
      const std::string unit = "Unit" + std::to_string(i);
      const int lines = i == 5 ? 900 : 20 + 13 * i;
      // One that opens with a comment: its fonts come in another order than
      // the project's.
      const std::string opening = i == 8 ? "{ Notes first }\r\n" : "";
      dir.Write("src/" + unit + ".pas", opening + UnitSource(unit, lines, texts[i % 4]));
      name(unit, "src\\" + unit + ".pas");
      if (i == 2) name(unit, "src\\" + unit + ".pas");  // named twice
      if (i == 7) name("Gone", "src\\Gone.pas");        // not there
    }
    dir.Write("src/Unit3.lfm", "object Form3: TForm3\r\n  Caption = 'Three'\r\nend\r\n");
    project += "  Last in 'src\\Unit11.pas';\r\n\r\nbegin\r\nend.\r\n";
    dir.Write("Mixed.dpr", project);
  }
};

TEST_F(AMixedProject, IsTheSameWithAnyWorkers) {
  const std::vector<std::string> options[] = {
      {"--boxed", "--numbered", "--summary", "--include-dfm"},
      {"--no-boxed", "--no-numbered", "--summary", "--no-include-dfm"},
  };
  for (std::vector<std::string> args : options) {
    SCOPED_TRACE(args[0]);
    args.push_back("Mixed.dpr");
    const RunResult serial = ExpectTheSameWithAnyWorkers(args, 0);
    // The missing forms are told, each after its unit's status line.
    if (args[3] == "--include-dfm") {
      EXPECT_NE(serial.err.find("Unit0.DFM file not find!"), std::string::npos) << serial.err;
    }
  }
}

// Long units between short ones: a short one is laid out long before the pages
// before it are counted, so its pages are drawn by whichever thread is free
// once they are, the printing thread among them, and the long ones' bookmarks
// fill many object streams at the end.
TEST_F(UnitsAhead, UnitsOfVeryDifferentLengthsAreTheSameWithAnyWorkers) {
  dir.Write("THEQPL32.INI", "");
  std::string project = "program Lengths;\r\n\r\nuses\r\n";
  for (int i = 0; i < 30; ++i) {
    const std::string unit = "Unit" + std::to_string(i);
    const int lines = i % 5 == 0 ? 1500 : 3 + i;
    dir.Write(unit + ".pas", UnitSource(unit, lines, i % 7 == 3 ? "caf\xE9" : "plain"));
    project += "  " + unit + " in '" + unit + ".pas'" + (i < 29 ? ",\r\n" : ";\r\n");
  }
  dir.Write("Lengths.dpr", project + "\r\nbegin\r\nend.\r\n");
  ExpectTheSameWithAnyWorkers({"--boxed", "--numbered", "--summary", "Lengths.dpr"}, 0);
  EXPECT_GE(PdfOutline(dir / "out-8.pdf").size(), 230u);
}

// A project that names more than a thousand units, some of them missing: its
// files are looked for on several threads, and those found are printed as one
// thread finds them.
TEST_F(UnitsAhead, AThousandNamingsSomeMissingAreTheSameWithAnyWorkers) {
  dir.Write("THEQPL32.INI", "");
  for (int i = 0; i < 5; ++i)
    dir.Write("U" + std::to_string(i) + ".pas", UnitSource("U" + std::to_string(i), 2, "plain"));
  std::string project = "program Many;\r\n\r\nuses\r\n";
  constexpr int kNamings = 1100;
  for (int i = 0; i < kNamings; ++i) {
    const std::string file = i % 97 == 0 ? "Gone" + std::to_string(i) : "U" + std::to_string(i % 5);
    project += "  N" + std::to_string(i) + " in '" + file + ".pas'" +
               (i + 1 < kNamings ? ",\r\n" : ";\r\n");
  }
  dir.Write("Many.dpr", project + "\r\nbegin\r\nend.\r\n");
  ExpectTheSameWithAnyWorkers({"--boxed", "--no-numbered", "--no-summary", "Many.dpr"}, 0);
  EXPECT_EQ(PdfPageLabels(dir / "out-8.pdf").size(), PdfPageLabels(dir / "out-0.pdf").size());
}

// A unit that cannot be read ends the command with its failure (status 3): the
// documents finished before it are kept, as many with workers as without.
TEST_F(AMixedProject, AUnitThatFailsToLoadEndsItTheSameWay) {
  std::string project = ReadFileBytes(dir / "Mixed.dpr");
  const std::string at = "  Unit6 in";
  project.insert(project.find(at), "  Broken in '/proc/self/mem',\r\n");
  dir.Write("Mixed.dpr", project);
  const std::vector<std::string> args = {"--boxed", "--numbered", "--summary", "Mixed.dpr"};
  ExpectTheSameWithAnyWorkers(args, 3);
  EXPECT_NE(Print(3, args).err.find("/proc/self/mem"), std::string::npos);
  // Kept whole: the long unit before it, whose last pages were still being
  // compressed when its listing ended, and its summary; nothing after.
  auto bookmarked = [this](const std::string& title) {
    for (const std::string& line : PdfOutline(dir / "out-3.pdf"))
      if (line.ends_with(" " + title)) return true;
    return false;
  };
  EXPECT_TRUE(bookmarked("src/Unit5.pas"));
  EXPECT_TRUE(bookmarked("summary"));
  EXPECT_FALSE(bookmarked("src/Unit6.pas"));
  const std::vector<std::string> labels = PdfPageLabels(dir / "out-3.pdf");
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), std::to_string(labels.size()));
}

// A unit that is the output itself: nothing of the command is kept.
TEST_F(AMixedProject, AUnitThatIsTheOutputKeepsNothing) {
  std::string project = ReadFileBytes(dir / "Mixed.dpr");
  project.insert(project.find("  Unit9 in"), "  Output in 'out.pdf',\r\n");
  dir.Write("Mixed.dpr", project);
  dir.Write("out.pdf", "an earlier listing");
  for (int workers : {0, 4}) {
    const RunResult r = RunQplPrint(
        {"--settings", dir / "THEQPL32.INI", "-o", "out.pdf", "Mixed.dpr"}, dir.path().string(),
        {"", {"QPL_WORKERS=" + std::to_string(workers), "XDG_CONFIG_HOME=" + dir.path().string()}});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(ReadFileBytes(dir / "out.pdf"), "an earlier listing");
  }
}

}  // namespace
}  // namespace qpl::test
