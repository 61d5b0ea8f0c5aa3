// qpl-print end to end: the built program prints into a real PDF, which poppler
// reads back.

#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_cups_server.h"
#include "support/form_builder.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

std::string NumberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + " of the notes\r\n";
  return s;
}

// Every run reads its options from a settings file of the test's own, never the
// user's: the test's folder is the configuration folder.
struct QplPrint : testing::Test {
  TempDir dir;
  RunResult Print(const std::vector<std::string>& args, std::string stdin_data = "") {
    return RunQplPrint(args, dir.path().string(),
                       {std::move(stdin_data), {"XDG_CONFIG_HOME=" + dir.path().string()}});
  }
  std::vector<PdfWord> WordsOnPage(const std::string& pdf, int page) {
    std::vector<PdfWord> out;
    for (const PdfWord& w : PdfWords(pdf))
      if (w.page == page) out.push_back(w);
    return out;
  }
};

TEST_F(QplPrint, PrintsATextFileWithHeadersFootersAndLineNumbers) {
  dir.Write("notes.txt", NumberedLines(58));
  RunResult r = Print({"--paper", "A4", "-o", "out.pdf", "notes.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";

  auto info = PdfInfo(pdf);
  EXPECT_EQ(info["Pages"], "2");
  EXPECT_EQ(info["Page size"].substr(0, 15), "595 x 842 pts (");
  EXPECT_EQ(PdfFonts(pdf), (std::vector<std::string>{"LiberationSerif", "LiberationSerif-Italic"}));

  const std::string name = UpperCase(dir / "notes.txt");
  for (int page = 1; page <= 2; ++page) {
    auto lines = PdfLines(pdf, page);
    ASSERT_FALSE(lines.empty());
    const std::string head = "[UNIT PAGE " + std::to_string(page) + " OF 2] [" + name + " - ";
    EXPECT_EQ(lines.front().substr(0, head.size()), head) << lines.front();
    EXPECT_NE(lines.front().find("] [RUNNING PAGE #" + std::to_string(page) + "]"),
              std::string::npos);
    EXPECT_EQ(lines.back().substr(0, 25), "[QPL 32bit Version 1.0] [") << lines.back();
  }
  auto first = PdfLines(pdf, 1);
  EXPECT_EQ(first[1], "1 line 1 of the notes");
  EXPECT_EQ(first[57], "57 line 57 of the notes");
  auto second = PdfLines(pdf, 2);
  EXPECT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1], "58 line 58 of the notes");

  // Where the words stand, in device units: the header centred over the frame at
  // y 25, the numbers ending at x 285, the text from x 325, the footer ending at 2380.
  auto words = WordsOnPage(pdf, 1);
  ASSERT_FALSE(words.empty());
  const PdfWord& header = words.front();
  EXPECT_EQ(header.text, "[UNIT");
  EXPECT_NEAR(header.y_min, 25, 6);
  int header_right = 0;
  for (const PdfWord& w : words)
    if (w.y_min == header.y_min) header_right = std::max(header_right, w.x_max);
  EXPECT_NEAR((header.x_min + header_right) / 2.0, 1350, 3);
  auto find = [&](const std::string& text) {
    auto it =
        std::find_if(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == text; });
    EXPECT_NE(it, words.end()) << text;
    return it == words.end() ? PdfWord{} : *it;
  };
  EXPECT_NEAR(find("57").x_max, 285, 2);
  PdfWord body = find("line");
  EXPECT_NEAR(body.x_min, 325, 2);
  const PdfWord footer = find("Version");
  EXPECT_NEAR(footer.y_min, 3080, 6);
  int footer_right = 0;
  for (const PdfWord& w : words)
    if (w.y_min == footer.y_min) footer_right = std::max(footer_right, w.x_max);
  EXPECT_NEAR(footer_right, 2380, 2);
}

TEST_F(QplPrint, ChannelModePrintsTheLinesThroughTheTextChannel) {
  dir.Write("notes.txt", NumberedLines(3));
  RunResult r = Print({"--no-boxed", "--trace", "trace.txt", "-o", "out.pdf", "notes.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string trace = ReadFileBytes(dir / "trace.txt");
  EXPECT_EQ(trace.find("rect "), std::string::npos) << "no frame in channel mode";
  EXPECT_NE(trace.find("font \"Courier\" 10\nchannel 0,"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"line 2 of the notes\""), std::string::npos);

  const std::string pdf = dir / "out.pdf";
  EXPECT_EQ(PdfFonts(pdf), (std::vector<std::string>{"LiberationMono", "LiberationSerif",
                                                     "LiberationSerif-Italic"}));
  auto lines = PdfLines(pdf, 1);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "1: line 1 of the notes");
  EXPECT_EQ(lines[3], "3: line 3 of the notes");
  // The channel starts at the left edge of the paper: the number's field of nine
  // Courier characters ends where the colon begins.
  for (const PdfWord& w : WordsOnPage(pdf, 1))
    if (w.text == "1:") {
      EXPECT_NEAR(w.x_max, 9 * 25 + 25, 4);
    }
}

TEST_F(QplPrint, TraceHasOneLinePerCanvasCall) {
  dir.Write("notes.txt", "only line\n");
  RunResult r = Print({"--trace", "trace.txt", "-o", "out.pdf", "notes.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(ReadFileBytes(dir / "trace.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find_first_of(" ")));
  EXPECT_EQ(lines, (std::vector<std::string>{"begindoc", "page", "font", "text", "text", "font",
                                             "rect", "text", "text", "enddoc"}));
  EXPECT_NE(ReadFileBytes(dir / "trace.txt").find("text 325,"), std::string::npos);
}

// Every size keeps the layout at the page's top left corner: the header's first
// word and the frame's first line stand where they stand on A4.
TEST_F(QplPrint, PaperSizesKeepTheLayoutAtTheTopLeft) {
  struct Case {
    const char* paper;
    const char* media_box;  // as pdfinfo -box reads it back
  } cases[] = {
      {"A4", "0.00 0.00 595.00 842.00"},        {"letter", "0.00 0.00 612.00 792.00"},
      {"Legal", "0.00 0.00 612.00 1008.00"},    {"a3", "0.00 0.00 842.00 1191.00"},
      {"A5", "0.00 0.00 420.00 595.00"},        {"B5", "0.00 0.00 499.00 709.00"},
      {"EXECUTIVE", "0.00 0.00 522.00 756.00"},
  };
  dir.Write("notes.txt", "first line\n");
  std::optional<PdfWord> a4_first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    RunResult r = Print({"--paper", c.paper, "-o", "out.pdf", "notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult box = qpl::test::Run("pdfinfo", {"-box", dir / "out.pdf"}, "/");
    std::istringstream in(box.out.substr(box.out.find("MediaBox:")));
    std::string word, media_box;
    in >> word;
    for (int i = 0; i < 4 && in >> word; ++i) media_box += (i ? " " : "") + word;
    EXPECT_EQ(media_box, c.media_box) << box.out;
    const std::vector<PdfWord> words = WordsOnPage(dir / "out.pdf", 1);
    ASSERT_FALSE(words.empty());
    if (!a4_first) a4_first = words.front();
    EXPECT_EQ(words.front().text, a4_first->text);
    EXPECT_EQ(words.front().x_min, a4_first->x_min);
    EXPECT_EQ(words.front().y_min, a4_first->y_min);
  }
}

// Without --paper the system's size is used: here PAPERSIZE, ahead of the locale.
TEST_F(QplPrint, WithoutPaperTheSystemsSizeIsUsed) {
  dir.Write("notes.txt", "x\n");
  struct Case {
    std::vector<std::string> env;
    const char* size;
  } cases[] = {
      {{"PAPERSIZE=legal", "LC_ALL=C"}, "612 x 1008"},
      {{"PAPERSIZE=a5", "LC_PAPER=en_US.UTF-8"}, "420 x 595"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("XDG_CONFIG_HOME=" + dir.path().string());
    RunResult r = RunQplPrint({"-o", "out.pdf", "notes.txt"}, dir.path().string(), {"", env});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PdfInfo(dir / "out.pdf")["Page size"].substr(0, std::string(c.size).size()), c.size);
  }
}

// A folder named in UTF-8 reads back from the PDF as it is spelled, in the page
// header and in the summary's name line, though the unit's text is ASCII.
TEST_F(QplPrint, AUtf8FolderNameReadsBackAsSpelled) {
  const std::string folder =
      "Gr\xC3\xBC\xC3\x9F"
      "e";  // Grüße
  dir.Write(folder + "/Tools.pas",
            "unit Tools;\ninterface\nprocedure Run;\nimplementation\nprocedure Run;\nbegin\nend;\n"
            "end.\n");
  RunResult r = Print({"-q", "--summary", "-o", "out.pdf", folder + "/Tools.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  const std::vector<std::string> unit = PdfLines(pdf, 1), summary = PdfLines(pdf, 2);
  ASSERT_FALSE(unit.empty());
  ASSERT_GT(summary.size(), 2u);
  // The header is upper-cased as the classic UpperCase does it: ASCII letters only.
  const std::string upper_folder =
      "GR\xC3\xBC\xC3\x9F"
      "E";
  EXPECT_NE(unit.front().find(upper_folder + "/TOOLS.PAS - "), std::string::npos) << unit.front();
  EXPECT_EQ(summary[1], "1 SUMMARY of");
  EXPECT_NE(summary[2].find(folder + "/Tools.pas"), std::string::npos) << summary[2];
}

TEST_F(QplPrint, ExitStatusTellsHowTheCommandEnded) {
  dir.Write("notes.txt", "x\n");
  dir.Write("notes.text", "x\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // part of what stderr must say
  } cases[] = {
      {{"-o", "out.pdf", "notes.txt"}, 0, "Done!"},
      {{"-o", "out.pdf", "notes.text"}, 1, "Can't print this file..."},
      {{"-o", "out.pdf", "missing.txt"}, 1, "missing.txt"},
      {{"-o", "no/such/folder/out.pdf", "notes.txt"}, 3, "no/such/folder/out.pdf"},
      {{"--frobnicate", "-o", "out.pdf", "notes.txt"}, 2, "unknown option '--frobnicate'"},
      // No file, and standard input is no terminal: it is the file, as for lp.
      {{"-o", "out.pdf"}, 0, "stdin\nDone!"},
      {{"-o", "."}, 3, "cannot write the PDF \".\": Is a directory"},
      {{"--sumary", "-o", "out.pdf", "notes.txt"},
       2,
       "unknown option '--sumary'; did you mean '--summary'?"},
      {{"--no", "-o", "out.pdf", "notes.txt"},
       2,
       "option '--no' is ambiguous: --no-xref, --no-settings, "},
      {{"-o", "out.pdf", "--settings", "/dev/null", "--pap=A4", "notes.txt"}, 0, "Done!"},
      {{"--paper", "A6", "-o", "out.pdf", "notes.txt"},
       2,
       "--paper takes one of A3, A4, A5, B5, Letter, Legal, Executive, not 'A6'"},
      {{"-o", "out.pdf", "-P", "lp", "notes.txt"}, 2, "exclude each other"},
      {{"notes.txt", "-o"}, 2, "needs a value"},
      {{"--quiet=yes", "-o", "out.pdf", "notes.txt"}, 2, "takes no value"},
      {{"--settings", "none.ini", "-o", "out.pdf", "notes.txt"},
       2,
       "cannot read the settings file \"none.ini\": No such file or directory"},
      {{"--settings", ".", "-o", "out.pdf", "notes.txt"},
       2,
       "cannot read the settings file \".\": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(dir / "out.pdf");
    RunResult r = Print(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 2) {
      // A usage error is one line and the hint, never the whole help text.
      EXPECT_EQ(r.err, "qpl-print: " + r.err.substr(11, r.err.find('\n') - 11) +
                           "\nTry 'qpl-print --help'.\n");
    }
    EXPECT_EQ(fs::exists(dir / "out.pdf"), c.status == 0);
  }
}

TEST_F(QplPrint, ANameLikeAFailureMessageIsOnlyAName) {
  // The status line shows the name while the file prints; the exit status comes
  // from how the command ended, not from that text.
  for (const char* title : {"u file not find!", "Unexpected ERROR!"}) {
    SCOPED_TRACE(title);
    fs::remove(dir / "out.pdf");
    RunResult r = Print({"-o", "out.pdf", "--title", title, "-"}, "x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.pdf"));
  }
}

TEST_F(QplPrint, AFailedCommandLeavesAnExistingPdfAndNoTemporaryFile) {
  dir.Write("notes.text", "x\n");
  const std::string old = "an earlier listing";
  dir.Write("out.pdf", old);
  for (const char* file : {"missing.txt", "notes.text"}) {
    RunResult r = Print({"-o", "out.pdf", file});
    EXPECT_NE(r.status, 0) << file;
    EXPECT_EQ(ReadFileBytes(dir / "out.pdf"), old) << file;
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"notes.text", "out.pdf"}))
        << file;
  }
}

TEST_F(QplPrint, OptionsComeFromTheSettingsFileAndFlagsOverrideThem) {
  dir.Write("notes.txt", "only line\n");
  struct Case {
    const char* settings;  // nullptr: no settings file
    std::vector<std::string> flags;
    bool boxed, numbered;
  } cases[] = {
      {nullptr, {}, true, true},  // the defaults
      {"[setup]\r\nbox=0\r\nline=1\r\n", {}, false, true},
      {"[SETUP]\r\nBOX=0\r\nLINE=0\r\n", {}, false, false},
      {"[setup]\r\nbox=0\r\nline=0\r\n", {"--boxed"}, true, false},
      {"[setup]\r\nbox=1\r\nline=1\r\n", {"--no-numbered", "--no-boxed"}, false, false},
      {nullptr, {"--no-boxed", "--boxed"}, true, true},  // the last flag wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + (c.settings ? c.settings : "(no file)"));
    fs::remove(dir / "THEQPL32.INI");
    if (c.settings) dir.Write("THEQPL32.INI", c.settings);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--trace", "trace.txt", "-o", "out.pdf", "notes.txt"});
    RunResult r = Print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trace = ReadFileBytes(dir / "trace.txt");
    EXPECT_EQ(trace.find("rect 300,75,2400,3075") != std::string::npos, c.boxed);
    const bool numbered = c.boxed ? trace.find("\"1\"\n") != std::string::npos
                                  : trace.find("font \"Courier\"") != std::string::npos;
    EXPECT_EQ(numbered, c.numbered) << trace;
    // The settings file is read, never written (nor created).
    EXPECT_EQ(fs::exists(dir / "THEQPL32.INI"), c.settings != nullptr);
    if (c.settings) {
      EXPECT_EQ(ReadFileBytes(dir / "THEQPL32.INI"), c.settings);
    }
  }
}

// Today's syntax boxes a function heading; the classic machine boxes PROCEDURE
// lines only.
TEST_F(QplPrint, SyntaxComesFromTheSettingsFileAndTheFlagOverridesIt) {
  dir.Write("U.pas",
            "unit U;\ninterface\nimplementation\nfunction F: Integer;\nbegin\nend;\nend.\n");
  struct Case {
    const char* settings;  // nullptr: no settings file
    std::vector<std::string> flags;
    bool classic;
  } cases[] = {
      {nullptr, {}, false},
      {"[setup]\r\nSyntax=classic\r\n", {}, true},
      {"[setup]\r\nSyntax=classic\r\n", {"--syntax", "today"}, false},
      {nullptr, {"--syntax=classic"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + (c.settings ? c.settings : "(no file)"));
    fs::remove(dir / "THEQPL32.INI");
    if (c.settings) dir.Write("THEQPL32.INI", c.settings);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--boxed", "--trace", "trace.txt", "-o", "out.pdf", "U.pas"});
    RunResult r = Print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trace = ReadFileBytes(dir / "trace.txt");
    EXPECT_EQ(trace.find("rect 320,") == std::string::npos, c.classic) << trace;
  }
}

TEST_F(QplPrint, AFailedWriteOfThePdfIsAPlatformFailure) {
  // The disk fills up while the PDF is written: here a file size limit of
  // 8 KB (dash counts 512-byte blocks), with the signal it raises ignored.
  dir.Write("notes.txt", NumberedLines(200));
  const std::string old = "an earlier listing";
  dir.Write("out.pdf", old);
  RunResult r = test::Run("/bin/sh",
                          {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                           std::string(QPL_BIN_DIR) + "/qpl-print", "-o", "out.pdf", "notes.txt"},
                          dir.path().string(), {"", {"XDG_CONFIG_HOME=" + dir.path().string()}});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err.find("Done!"), std::string::npos) << "not before the PDF is in place: " << r.err;
  EXPECT_NE(r.err.find("Cannot write the PDF file \"" + (dir / "out.pdf") + "\": File too large"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "out.pdf"), old);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"notes.txt", "out.pdf"}));
}

TEST_F(QplPrint, EveryDocumentOfTheCommandGoesIntoTheOnePdfOnPagesOfItsOwn) {
  // A unit of two pages and its summary: two print documents, one file.
  std::string unit = "unit Big;\r\ninterface\r\nvar\r\n  Count: Integer;\r\nimplementation\r\n";
  for (int i = 0; i < 55; ++i) unit += "{ line " + std::to_string(i) + " }\r\n";
  unit += "end.\r\n";
  dir.Write("Big.pas", unit);
  RunResult r = Print({"--summary", "--trace", "trace.txt", "-o", "out.pdf", "Big.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  EXPECT_EQ(PdfInfo(pdf)["Pages"], "3");
  const std::string unit_head = "[UNIT PAGE 2 OF 2] [" + UpperCase(dir / "Big.pas") + " - ";
  EXPECT_EQ(PdfLines(pdf, 2).front().substr(0, unit_head.size()), unit_head);
  const std::string summary_head = PdfLines(pdf, 3).front();
  EXPECT_EQ(summary_head.substr(0, 30), "[UNIT PAGE 1 OF 1] [SUMMARY - ") << summary_head;
  EXPECT_NE(summary_head.find("[RUNNING PAGE #3]"), std::string::npos) << summary_head;
  std::istringstream trace(ReadFileBytes(dir / "trace.txt"));
  int documents = 0;
  for (std::string l; std::getline(trace, l);) documents += l == "begindoc";
  EXPECT_EQ(documents, 2);
}

TEST_F(QplPrint, FlagsActOnTheSettingsInTheirOrderAndKeepTheInterlock) {
  // A unit with a form: the form is a second print document when Include DFM is
  // on, and DB Structure turns it on.
  dir.Write("Main.pas", "unit Main;\r\ninterface\r\nimplementation\r\nend.\r\n");
  FormBuilder form;
  form.Object("TForm1", "Form1").Prop("Caption").String("Main").EndProps().EndChildren();
  dir.Write("Main.dfm", form.Resource("TFORM1"));
  struct Case {
    const char* settings;  // nullptr: no settings file
    std::vector<std::string> flags;
    int documents;
  } cases[] = {
      {nullptr, {}, 1},
      {nullptr, {"--include-dfm"}, 2},
      {nullptr, {"--db-structure"}, 2},
      {nullptr, {"--db-structure", "--no-include-dfm"}, 1},
      {nullptr, {"--no-include-dfm", "--db-structure"}, 2},
      {"[setup]\r\nDFM=0\r\nDBS=1\r\n", {}, 2},
      {"[setup]\r\nDFM=1\r\nDBS=1\r\n", {"--no-db-structure"}, 2},
      {"[setup]\r\nDFM=1\r\nDBS=1\r\n", {"--no-include-dfm"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + (c.settings ? c.settings : "(no file)"));
    fs::remove(dir / "THEQPL32.INI");
    if (c.settings) dir.Write("THEQPL32.INI", c.settings);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--trace", "trace.txt", "-o", "out.pdf", "Main.pas"});
    RunResult r = Print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream trace(ReadFileBytes(dir / "trace.txt"));
    int documents = 0;
    for (std::string l; std::getline(trace, l);) documents += l == "begindoc";
    EXPECT_EQ(documents, c.documents);
  }
}

TEST_F(QplPrint, TheBodyFaceIsMonoFromTheSettingsOrTheFlagAndTheHeaderStaysTimes) {
  dir.Write("U.pas", "unit U;\n{ columns   aligned }\nimplementation\nend.\n");
  struct Case {
    const char* settings;  // the [setup] section's Font line
    std::vector<std::string> flags;
    bool mono;
  } cases[] = {
      {"", {}, false},
      {"Font=mono\n", {}, true},
      {"", {"--font", "mono"}, true},
      {"Font=mono\n", {"--font", "times"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + testing::PrintToString(c.flags));
    dir.Write("THEQPL32.INI", std::string("[setup]\n") + c.settings);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--boxed", "--trace", "trace.txt", "-o", "out.pdf", "U.pas"});
    RunResult r = Print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> fonts = PdfFonts(dir / "out.pdf");
    auto has = [&](const char* name) {
      return std::find(fonts.begin(), fonts.end(), name) != fonts.end();
    };
    EXPECT_TRUE(has("LiberationSerif-Italic")) << "the header";
    EXPECT_EQ(has("LiberationMono-Bold"), c.mono) << testing::PrintToString(fonts);
    EXPECT_EQ(has("LiberationSerif-Bold"), !c.mono) << testing::PrintToString(fonts);
    const std::string trace = ReadFileBytes(dir / "trace.txt");
    // The first word, unit, in the bold of the body face.
    EXPECT_EQ(trace.find("font \"Courier New\" 10 bold\ntext 325,") != std::string::npos, c.mono)
        << trace;
    EXPECT_EQ(trace.find("Courier New") != std::string::npos, c.mono) << trace;
  }
}

TEST_F(QplPrint, LongLinesWrapInsideTheFrameWithAllTheirCharactersAndPagesCounted) {
  // Lines of 150, 588 and 4,096 characters, and a heading longer than the frame
  // that the summary lists again; a text file whose split parts are wider than
  // the frame.
  auto words = [](std::size_t n, int seed) {
    std::string s;
    for (int i = seed; s.size() < n; ++i) s += "w" + std::to_string(i) + " ";
    s.resize(n);
    if (s.back() == ' ') s.back() = 'z';
    return s;
  };
  const std::string l150 = words(150, 1000), l588 = words(588, 2000);
  const std::string l4096(4096, 'q');
  const std::string heading = "procedure Heading(" + words(300, 3000) + ");";
  dir.Write("Long.pas", "unit Long;\n{ " + l150 + " }\n  " + l588 + "\n" + l4096 +
                            "\nimplementation\n" + heading + "\nbegin\nend;\nend.\n");
  dir.Write("wide.txt", std::string(300, 'W') + "\n");
  RunResult r = Print({"--boxed", "--summary", "-q", "-o", "out.pdf", "Long.pas", "wide.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  const std::vector<PdfWord> all = PdfWords(pdf);
  std::string text;
  for (const PdfWord& w : all) {
    EXPECT_LE(w.x_max, 2402) << "page " << w.page << ": " << w.text;
    text += w.text;
  }
  for (const std::string* line : {&l150, &l588, &l4096}) {
    std::string squeezed;
    for (char c : *line)
      if (c != ' ') squeezed += c;
    EXPECT_NE(text.find(squeezed), std::string::npos) << line->size();
  }
  EXPECT_NE(text.find(std::string(300, 'W')), std::string::npos);
  // The headers count the pages each listing prints: unit, summary, text file.
  const int pages = std::stoi(PdfInfo(pdf)["Pages"]);
  std::vector<std::pair<int, int>> page_of;  // UNIT PAGE x OF y
  for (int p = 1; p <= pages; ++p) {
    const std::vector<std::string> lines = PdfLines(pdf, p);
    ASSERT_FALSE(lines.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines.front(), m, std::regex(R"(UNIT PAGE (\d+) OF (\d+))")))
        << lines.front();
    page_of.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
  }
  for (std::size_t i = 0; i < page_of.size(); ++i) {
    const auto [x, y] = page_of[i];
    // A document's last page is its page y of y; the next starts at 1.
    const bool last = i + 1 == page_of.size() || page_of[i + 1].first == 1;
    EXPECT_EQ(last, x == y) << "page " << i + 1 << ": " << x << " of " << y;
  }
}

TEST_F(QplPrint, RelativeNamesAreTakenFromTheStartingFolder) {
  // The Print command makes the printed file's folder the current one; the
  // output and the trace still land where the user meant them.
  dir.Write("sub/notes.txt", "x\n");
  RunResult r = Print({"-o", "out.pdf", "--trace", "trace.txt", "sub/notes.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "out.pdf"));
  EXPECT_TRUE(fs::exists(dir / "trace.txt"));
  EXPECT_FALSE(fs::exists(dir / "sub/out.pdf"));
}

TEST_F(QplPrint, StatusLinesGoToStderrUnlessQuiet) {
  const std::string path = dir.Write("notes.txt", "x\n");
  RunResult r = Print({"-o", "out.pdf", "notes.txt"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, path + "\nDone!\n");
  EXPECT_EQ(r.out, "");
  r = Print({"-q", "-o", "out.pdf", "notes.txt"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = Print({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: qpl-print [OPTIONS] FILE...", 0), 0u);
  r = Print({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1.0"), std::string::npos);
}

TEST_F(QplPrint, ShowsAProgressBarOnATerminalOnly) {
  // script(1) gives qpl-print a terminal for its output.
  const std::string path = dir.Write("notes.txt", NumberedLines(200));
  const std::string command = "XDG_CONFIG_HOME='" + dir.path().string() + "' '" + QPL_BIN_DIR +
                              "/qpl-print' -o out.pdf notes.txt";
  for (bool quiet : {false, true}) {
    RunResult r = test::Run("script", {"-qec", command + (quiet ? " -q" : ""), "/dev/null"},
                            dir.path().string());
    ASSERT_EQ(r.status, 0) << r.out;
    if (quiet) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    EXPECT_NE(r.out.find("\r[####################                    ] 50%"), std::string::npos);
    EXPECT_NE(r.out.find("\r[########################################] 100%"), std::string::npos);
    EXPECT_EQ(r.out.find("%%"), std::string::npos) << "one percent sign";
    // The bar is wiped before the last status line, which stands alone.
    const std::string end = "\r\033[KDone!\r\n";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.out.rfind(path + "\r\n", 0), 0u) << "the file's name comes first, on its own line";
  }
}

// A terminal is a person: standard input that is one is not read for a missing
// file, and standard output that is one gets no PDF.
TEST_F(QplPrint, ATerminalIsNeitherStandardInputNorAPlaceForThePdf) {
  dir.Write("notes.txt", "x\n");
  const std::string program =
      "XDG_CONFIG_HOME='" + dir.path().string() + "' '" + QPL_BIN_DIR + "/qpl-print' ";
  const std::string hint = "\r\nTry 'qpl-print --help'.\r\n";
  struct Case {
    std::string args, err;
  } cases[] = {
      {"-o out.pdf", "qpl-print: no file to print" + hint},
      {"-o - notes.txt",
       "qpl-print: standard output is a terminal, not a place for a PDF (-o -)" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = test::Run("script", {"-qec", program + c.args, "/dev/null"}, dir.path().string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.err);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  }
}

// Without -P, the queue is PRINTER's, else LPDEST's, as lp takes them; each job
// the server takes is reported as lp reports it, unless -q.
TEST_F(QplPrint, PrintsOnTheQueueTheEnvironmentNamesAndReportsEachRequestId) {
  FakeCupsServer server;
  dir.Write("notes.txt", NumberedLines(58));  // two pages
  const std::string config = "XDG_CONFIG_HOME=" + dir.path().string();
  const std::string cups = "CUPS_SERVER=" + server.socket();
  const std::string request = "request id is office-42 (2 page(s))\n";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string queue;  // the one the job went to
    bool reported;
  } cases[] = {
      {{"PRINTER=office", "LPDEST=lab"}, {"notes.txt"}, "office", true},
      {{"LPDEST=office"}, {"notes.txt"}, "office", true},
      {{"PRINTER=", "LPDEST=office"}, {"notes.txt"}, "office", true},
      {{"PRINTER=lab"}, {"-P", "office", "notes.txt"}, "office", true},
      {{"PRINTER=office"}, {"-q", "notes.txt"}, "office", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env) + " " + testing::PrintToString(c.args));
    const std::size_t before = server.Requests().size();
    std::vector<std::string> env = {config, cups, "PRINTER=", "LPDEST="};
    env.insert(env.end(), c.env.begin(), c.env.end());
    RunResult r = RunQplPrint(c.args, dir.path().string(), {"", env});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(request) != std::string::npos, c.reported) << r.err;
    if (c.reported) {
      EXPECT_NE(r.err.find(request + "Done!\n"), std::string::npos) << r.err;
    }
    int jobs = 0;
    const std::vector<CupsRequest> requests = server.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
      if (requests[i].operation == IPP_OP_PRINT_JOB) {
        ++jobs;
        EXPECT_EQ(requests[i].attributes.at("printer-uri"), "ipp://localhost/printers/" + c.queue);
      }
    EXPECT_EQ(jobs, 1);
  }
  // A failure about a queue that a variable named says which variable.
  RunResult r = RunQplPrint({"notes.txt"}, dir.path().string(),
                            {"", {config, "CUPS_SERVER=" + (dir / "no-server"), "PRINTER=nosuch"}});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("\"nosuch\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" (the printer PRINTER names)\n"), std::string::npos) << r.err;
}

TEST_F(QplPrint, DrawsTheCharactersOfTheFilesEncoding) {
  struct Case {
    std::string content, text;
  } cases[] = {
      {"caf\xE9 \x80 \x93quoted\x94\n",
       "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},  // Windows-1252
      {"caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D\n",
       "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},  // UTF-8
  };
  for (const Case& c : cases) {
    dir.Write("notes.txt", c.content);
    RunResult r = Print({"--no-numbered", "-o", "out.pdf", "notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = PdfLines(dir / "out.pdf", 1);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], c.text);
  }
}

// The demo's text as pdftotext reads it, with the dates and times of the headers
// and footers (the clock's and the locale's, which also move the centred
// headers) blanked out.
std::string DemoText(const std::string& pdf, std::string* errors) {
  RunResult r = Run("pdftotext", {pdf, "-"}, ".");
  *errors = r.status == 0 ? r.err : "pdftotext exit " + std::to_string(r.status) + ": " + r.err;
  static const std::regex kDateTime(
      R"(\d{1,4}[./-]\d{1,2}[./-]\d{1,4}|\d{1,2}:\d{2}(:\d{2})?( ?[AaPp][Mm])?)");
  return std::regex_replace(r.out, kDateTime, "#");
}

TEST_F(QplPrint, ThePdfIsTheSameInLocalesWithADecimalComma) {
  // The user's locale reaches the program (Qt takes it from the environment):
  // none of the PDF's numbers may follow it.
  const std::string demo = QPL_SOURCE_DIR "/examples/demo/app/Demo.dpr";
  auto print = [&](const std::string& lang, const std::string& out) {
    std::vector<std::string> args = {"-u", "LC_ALL"};
    for (const char* var : {"LC_NUMERIC", "LC_CTYPE", "LC_TIME", "LC_MESSAGES", "LANGUAGE"})
      args.insert(args.end(), {"-u", var});
    args.insert(args.end(), {"LANG=" + lang, "XDG_CONFIG_HOME=" + dir.path().string(),
                             std::string(QPL_BIN_DIR) + "/qpl-print", "-q", "--summary",
                             "--include-dfm", "--db-structure", "-o", dir / out, demo});
    return test::Run("env", args, dir.path().string());
  };
  RunResult c = print("C.UTF-8", "c.pdf");
  ASSERT_EQ(c.status, 0) << c.err;
  std::string errors;
  const std::string expected = DemoText(dir / "c.pdf", &errors);
  ASSERT_EQ(errors, "");
  ASSERT_GT(expected.size(), 1000u);
  for (const std::string lang : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(lang);
    if (!newlocale(LC_ALL_MASK, lang.c_str(), static_cast<locale_t>(nullptr)))
      GTEST_SKIP() << lang << " is not generated (scripts/install-deps.sh generates it)";
    RunResult r = print(lang, "local.pdf");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DemoText(dir / "local.pdf", &errors), expected);
    EXPECT_EQ(errors, "");
  }
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// The command line as a user meets it: invocations, and everything they answer.
TEST_F(QplPrint, InvocationsAndTheirAnswers) {
  dir.Write("notes.txt", "x\n");
  dir.Write("-dash.txt", "x\n");
  dir.Write("notes.text", "x\n");
  dir.Write("Lone.pas", "unit Lone;\ninterface\nimplementation\nend.\n");  // its form is missing
  const std::string hint = "Try 'qpl-print --help'.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // "*": anything
    std::string err;
  } cases[] = {
      {{"--version"}, 0, "qpl-print " QPL_VERSION "\n", ""},
      {{"-V"}, 0, "qpl-print " QPL_VERSION "\n", ""},
      {{"-qo", "out.pdf", "notes.txt"}, 0, "", ""},
      {{"-qoout.pdf", "notes.txt"}, 0, "", ""},
      {{"--quiet", "--output=out.pdf", "--", "-dash.txt"}, 0, "", ""},
      {{"-q", "-o", "out.pdf", "notes.txt", "notes.text"},
       1,
       "",
       "qpl-print: notes.text: Can't print this file...\n"},
      {{"-q", "-o", "out.pdf", "gone.txt", "notes.txt"},
       1,
       "",
       "qpl-print: gone.txt: No such file or directory\n"},
      {{"-q", "-o", "out.pdf", "."}, 1, "", "qpl-print: .: Is a directory\n"},
      {{"-q", "--include-dfm", "-o", "out.pdf", "Lone.pas"},
       1,
       "",
       "qpl-print: Lone.pas: " + (dir / "Lone.DFM") + " file not find!\n"},
      {{"-q", "--out=out.pdf", "--no-sett"}, 0, "", ""},
      {{"-x", "notes.txt"}, 2, "", "qpl-print: unknown option '-x'\n" + hint},
      {{"--pages", "0", "notes.txt"},
       2,
       "",
       "qpl-print: --pages takes running page numbers such as 3-7,10, not '0'\n" + hint},
      {{"-o", "out.pdf", "-n", "3", "notes.txt"},
       2,
       "",
       "qpl-print: --copies is for a CUPS printer, not for a PDF file (--output)\n" + hint},
      {{"-q", "-o", "out.pdf", "--pages", "4-", "notes.txt"},
       1,
       "",
       "qpl-print: none of the 1 pages is among --pages\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Print(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.out != "*") {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
  }
  RunResult help = Print({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: qpl-print [OPTIONS] FILE...\n", 0), 0u);
}

// Each listing's failure is said as it happens, and the exit status is the
// worst of the command; a unit without a form is a note where it is one of many.
TEST_F(QplPrint, EveryFailureOfACommandIsSaidAndCounts) {
  const std::string unit = "unit U;\ninterface\nimplementation\nend.\n";
  dir.Write("Main.pas", unit);
  dir.Write("Main.dfm", "neither a binary nor a text form\n");  // cannot be converted
  dir.Write("Tools.pas", unit);                                 // no form
  dir.Write("Other.pas", unit);                                 // no form
  dir.Write("Good.pas", unit);
  dir.Write("Good.lfm", "object Form1: TForm1\nend\n");
  auto project = [](const std::vector<std::string>& units) {
    std::string text = "program P;\nuses\n";
    for (const std::string& u : units) text += "  " + u + " in '" + u + ".pas',\n";
    return text + "  Forms;\nbegin\nend.\n";
  };
  dir.Write("Broken.dpr", project({"Main", "Good"}));
  dir.Write("NoForm.dpr", project({"Good", "Tools"}));
  const std::string broken = "qpl-print: Main.pas: Main.DFM: Unexpected ERROR!\n";
  const std::string tools_note = "qpl-print: Tools.pas: note: Tools.DFM file not find!\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      // The first unit's form fails, the last unit prints.
      {{"Broken.dpr"}, 1, broken},
      // The last unit has no form: everything printed.
      {{"NoForm.dpr"}, 0, tools_note},
      {{"-q", "NoForm.dpr"}, 0, ""},
      // The summary between the unit and its form does not rename the unit.
      {{"--summary", "NoForm.dpr"}, 0, tools_note},
      {{"--summary", "Broken.dpr"}, 1, broken},
      {{"Tools.pas", "Other.pas"},
       0,
       "qpl-print: Tools.pas: note: " + (dir / "Tools.DFM") +
           " file not find!\nqpl-print: Other.pas: note: " + (dir / "Other.DFM") +
           " file not find!\n"},
      {{"-q", "Tools.pas", "Good.pas"}, 0, ""},
      // Alone, a unit's form is what was asked for.
      {{"-q", "Tools.pas"},
       1,
       "qpl-print: Tools.pas: " + (dir / "Tools.DFM") + " file not find!\n"},
      {{"-q", "Main.pas"},
       1,
       "qpl-print: Main.pas: " + (dir / "Main.DFM") + ": Unexpected ERROR!\n"},
      {{"-q", "Broken.dpr", "NoForm.dpr"}, 1, broken},
      {{"-q", "Main.dfm"}, 1, "qpl-print: Main.dfm: Unexpected ERROR!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--include-dfm", "-o", "out.pdf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Print(args);
    EXPECT_EQ(r.status, c.status);
    // Without -q the status lines come too: only the program's own lines count.
    std::string said;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("qpl-print: ", 0) == 0) said += line + "\n";
    EXPECT_EQ(said, c.err) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.pdf"));
  }
}

TEST_F(QplPrint, SeveralFilesAreOneCommandWithRunningPagesGoingOn) {
  dir.Write("a.txt", NumberedLines(58));  // two pages
  dir.Write("sub/b.txt", "the second file\n");
  dir.Write("c.text", "refused\n");
  RunResult r = Print({"-o", "out.pdf", "a.txt", "missing.txt", "c.text", "sub/b.txt"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("qpl-print: missing.txt: No such file or directory\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qpl-print: c.text: Can't print this file...\n"), std::string::npos)
      << r.err;
  const std::string pdf = dir / "out.pdf";
  ASSERT_EQ(PdfInfo(pdf)["Pages"], "3");
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"[UNIT PAGE 1 OF 2] [" + UpperCase(dir / "a.txt"), "[RUNNING PAGE #1]"},
      {"[UNIT PAGE 2 OF 2] [" + UpperCase(dir / "a.txt"), "[RUNNING PAGE #2]"},
      {"[UNIT PAGE 1 OF 1] [" + UpperCase(dir / "sub/b.txt"), "[RUNNING PAGE #3]"},
  };
  for (int page = 1; page <= 3; ++page) {
    const std::string head = PdfLines(pdf, page).front();
    EXPECT_EQ(head.rfind(heads[page - 1].first, 0), 0u) << head;
    EXPECT_NE(head.find(heads[page - 1].second), std::string::npos) << head;
  }
  EXPECT_EQ(PdfLines(pdf, 3)[1], "1 the second file");
}

// A page that the text channel began by itself (a form feed in a text file)
// has no header: it goes with the running page before it, in the numbers of
// the next file, in --pages and in the PDF's page labels.
TEST_F(QplPrint, APageTheChannelMadeKeepsTheRunningPageBeforeIt) {
  dir.Write("t1.txt", "a\fb\n");
  dir.Write("t2.txt", "c\n");
  struct Case {
    std::vector<std::string> pages;
    std::vector<std::string> texts;  // the first line of each page printed
    std::vector<std::string> labels;
  } cases[] = {
      {{}, {"[UNIT PAGE 1 OF 1]", "b", "[UNIT PAGE 1 OF 1]"}, {"1", "1", "2"}},
      {{"--pages", "1"}, {"[UNIT PAGE 1 OF 1]", "b"}, {"1", "1"}},
      {{"--pages", "2"}, {"[UNIT PAGE 1 OF 1]"}, {"2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pages));
    std::vector<std::string> args = {"-q", "--no-boxed", "-o", "rp.pdf"};
    args.insert(args.end(), c.pages.begin(), c.pages.end());
    args.insert(args.end(), {"t1.txt", "t2.txt"});
    RunResult r = Print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pdf = dir / "rp.pdf";
    ASSERT_EQ(PdfInfo(pdf)["Pages"], std::to_string(c.texts.size()));
    for (std::size_t page = 1; page <= c.texts.size(); ++page) {
      const std::string first = PdfLines(pdf, static_cast<int>(page)).front();
      EXPECT_EQ(first.rfind(c.texts[page - 1], 0), 0u) << first;
    }
    EXPECT_EQ(PdfPageLabels(pdf), c.labels);
  }
  Print({"-q", "--no-boxed", "-o", "rp.pdf", "t1.txt", "t2.txt"});
  EXPECT_NE(PdfLines(dir / "rp.pdf", 3).front().find("[RUNNING PAGE #2]"), std::string::npos);
}

TEST_F(QplPrint, ReadsStandardInputAndWritesThePdfToStandardOutput) {
  // The temporary folder of the command is the test's own, to see it emptied.
  fs::create_directory(dir / "tmp");
  const std::string unit = "unit Piped;\r\ninterface\r\nimplementation\r\nend.\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string head;   // the start of the page header
    bool styled;        // reserved words in bold: listed as a unit
    std::string title;  // the PDF's title: the name it is shown under
  } cases[] = {
      {{"-"}, "[UNIT PAGE 1 OF 1] [STDIN - ", false, "stdin"},
      {{"--title", "Piped.pas", "-"}, "[UNIT PAGE 1 OF 1] [PIPED.PAS - ", false, "Piped.pas"},
      {{"--as", "pas", "-"}, "[UNIT PAGE 1 OF 1] [STDIN - ", true, "stdin"},
      {{"-t", "Piped", "--as=PAS", "-"}, "[UNIT PAGE 1 OF 1] [PIPED - ", true, "Piped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {
        "-q", "--no-summary", "--no-include-dfm", "--trace", "trace.txt", "-o", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r =
        RunQplPrint(args, dir.path().string(),
                    {unit, {"XDG_CONFIG_HOME=" + dir.path().string(), "TMPDIR=" + (dir / "tmp")}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.rfind("%PDF-", 0), 0u);
    const std::string pdf = dir.Write("stdout.pdf", r.out);
    auto info = PdfInfo(pdf);
    EXPECT_EQ(info["Pages"], "1");
    // Named as it is shown, not after the file it was spooled to.
    EXPECT_EQ(info["Title"], c.title);
    EXPECT_EQ(info["Subject"], "Listing of " + c.title);
    auto lines = PdfLines(pdf, 1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(c.head, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "1 unit Piped;");
    const std::string trace = ReadFileBytes(dir / "trace.txt");
    EXPECT_EQ(trace.find(" bold\ntext") != std::string::npos, c.styled) << trace;
    // Nothing of the command is left behind (Qt may keep a runtime folder there).
    for (const std::string& entry : FolderEntries(dir / "tmp"))
      EXPECT_EQ(entry.rfind("qpl-print", 0), std::string::npos) << entry;
    EXPECT_FALSE(fs::exists(dir / "-"));
  }
  // Standard input is spooled in the temporary folder, nowhere else.
  RunResult r = RunQplPrint(
      {"-q", "-o", "-", "-"}, dir.path().string(),
      {unit, {"XDG_CONFIG_HOME=" + dir.path().string(), "TMPDIR=" + (dir / "no-such-folder")}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qpl-print: Cannot make a temporary folder in \"" + (dir / "no-such-folder") +
                       "\": No such file or directory\n");
}

TEST_F(QplPrint, PagesSelectsRunningPagesOfTheWholeCommand) {
  dir.Write("a.txt", NumberedLines(57 * 3));  // pages 1-3
  dir.Write("b.txt", NumberedLines(57 * 2));  // pages 4-5
  struct Case {
    const char* pages;
    std::vector<int> running;  // the running page numbers in the PDF
  } cases[] = {
      {"2", {2}}, {"2-4", {2, 3, 4}}, {"1,5", {1, 5}}, {"-2,4-", {1, 2, 4, 5}}, {"3-9", {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    fs::remove(dir / "out.pdf");
    RunResult r = Print({"-q", "--pages", c.pages, "-o", "out.pdf", "a.txt", "b.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pdf = dir / "out.pdf";
    ASSERT_EQ(PdfInfo(pdf)["Pages"], std::to_string(c.running.size()));
    for (std::size_t i = 0; i < c.running.size(); ++i) {
      const int running = c.running[i];
      auto lines = PdfLines(pdf, static_cast<int>(i) + 1);
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.front().find("[RUNNING PAGE #" + std::to_string(running) + "]"),
                std::string::npos)
          << lines.front();
      // The body is that page's own: a file's pages hold 57 lines each.
      const int first_line = (running <= 3 ? running - 1 : running - 4) * 57 + 1;
      EXPECT_EQ(lines[1], std::to_string(first_line) + " line " + std::to_string(first_line) +
                              " of the notes");
    }
  }
  // No page selected: no PDF, and the command says so.
  dir.Write("out.pdf", "an earlier listing");
  RunResult r = Print({"-q", "--pages", "6-", "-o", "out.pdf", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qpl-print: none of the 5 pages is among --pages\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.pdf"), "an earlier listing");
}

TEST_F(QplPrint, LoadsNoQtToWriteAPdfOrToPrintThroughCups) {
  // Qt is no library the program needs to start.
  RunResult needed = test::Run("objdump", {"-p", QPL_BIN_DIR "/qpl-print"}, ".");
  ASSERT_EQ(needed.status, 0) << needed.err;
  EXPECT_NE(needed.out.find("NEEDED"), std::string::npos);
  EXPECT_EQ(needed.out.find("libQt6"), std::string::npos) << needed.out;
  // Nor one it loads on the way, to write a PDF or to print on a queue: the
  // dynamic linker names every library it opens.
  dir.Write("notes.txt", NumberedLines(3));
  auto traced = [&](const std::vector<std::string>& args) {
    return RunQplPrint(args, dir.path().string(),
                       {"", {"XDG_CONFIG_HOME=" + dir.path().string(), "LD_DEBUG=libs"}});
  };
  RunResult pdf = traced({"-q", "-o", "out.pdf", "notes.txt"});
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_NE(pdf.err.find("calling init"), std::string::npos) << "the linker's trace";
  EXPECT_EQ(pdf.err.find("libQt"), std::string::npos) << pdf.err;
  // The printer's own exchanges name the missing printer, or the server that
  // cannot be reached for it.
  RunResult r = traced({"-q", "-P", "qpl-no-such-printer", "notes.txt"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.err.find("There is no printer \"qpl-no-such-printer\"") != std::string::npos ||
              (r.err.find("CUPS cannot be reached at ") != std::string::npos &&
               r.err.find("(printer \"qpl-no-such-printer\")") != std::string::npos))
      << r.err;
  EXPECT_EQ(r.err.find("libQt"), std::string::npos) << r.err;
}

TEST_F(QplPrint, LoadsTheFontLibrariesOnlyForWhatThePinnedFacesLack) {
  auto traced = [&](const std::string& file) {
    return RunQplPrint({"-q", "-o", "out.pdf", file}, dir.path().string(),
                       {"", {"XDG_CONFIG_HOME=" + dir.path().string(), "LD_DEBUG=libs"}});
  };
  struct Case {
    const char* name;
    std::string text;
    bool fontconfig;  // a fallback face looked up
    bool harfbuzz;    // a run shaped, or a face subset that is not a pinned one
    bool freetype;    // a face opened that is not a pinned one, or HarfBuzz's own
  } cases[] = {
      {"latin.txt", "plain text, caf\xC3\xA9 \xE2\x82\xAC 5\n", false, false, false},
      {"unit.pas", "unit U;\ninterface\nprocedure P; { caf\xC3\xA9 }\nimplementation\nend.\n",
       false, false, false},
      {"han.txt", "a character no pinned face draws: \xE4\xB8\xAD\n", true, true, true},
      // The pinned faces draw Hebrew, shaped as a run written from the right.
      {"hebrew.txt", "written from the right: \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n", false, true,
       true},
  };
  for (const Case& c : cases) {
    dir.Write(c.name, c.text);
    RunResult r = traced(c.name);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("calling init"), std::string::npos) << "the linker's trace";
    EXPECT_EQ(r.err.find("libfontconfig") != std::string::npos, c.fontconfig) << c.name;
    EXPECT_EQ(r.err.find("libharfbuzz") != std::string::npos, c.harfbuzz) << c.name;
    EXPECT_EQ(r.err.find("libfreetype") != std::string::npos, c.freetype) << c.name;
    // libdeflate is linked in.
    EXPECT_EQ(r.err.find("libdeflate"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

using Lines = std::vector<std::string>;

// A link annotation as PdfLinks reads it, in device units of the 300 dpi page.
struct Link {
  int page = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
  int target_page = 0;
  double target_top = 0;  // device units from the top of the page
  std::string border;
};

constexpr double kPageTop = 842;  // A4, points
double Device(double points_from_bottom) { return (kPageTop - points_from_bottom) / 0.24; }

std::vector<Link> Links(const std::string& pdf) {
  std::vector<Link> out;
  for (const std::string& line : PdfLinks(pdf)) {
    Link l;
    // "1 [72 756.08 576 768.56] border [0 0 0] -> 2 842", read without the C
    // library's locale (the tests also run where the decimal point is a comma).
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, top = 0;
    std::string spaced = line, word, border;
    for (char& c : spaced)
      if (c == '[' || c == ']') c = ' ';
    std::istringstream in(spaced);
    in.imbue(std::locale::classic());
    in >> l.page >> x1 >> y1 >> x2 >> y2 >> word;
    while (in >> word && word != "->") border += (border.empty() ? "" : " ") + word;
    in >> l.target_page >> top;
    if (!in || border.empty()) {
      ADD_FAILURE() << line;
      continue;
    }
    l.left = x1 / 0.24, l.right = x2 / 0.24, l.top = Device(y2), l.bottom = Device(y1);
    l.target_top = Device(top);
    l.border = border;
    out.push_back(l);
  }
  return out;
}

// The words of a page whose tops lie between top and bottom, left to right.
std::string TextBetween(const std::vector<PdfWord>& words, int page, double top, double bottom) {
  std::vector<PdfWord> line;
  for (const PdfWord& w : words)
    if (w.page == page && w.y_min + 8 >= top && w.y_min < bottom - 8) line.push_back(w);
  std::sort(line.begin(), line.end(),
            [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
  std::string text;
  for (const PdfWord& w : line) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

// The demo with every option, read back: bookmarks, links, labels, information.
TEST_F(QplPrint, TheDemosPdfHasBookmarksLinksPageLabelsAndItsTitle) {
  fs::copy(QPL_SOURCE_DIR "/examples/demo", dir / "demo", fs::copy_options::recursive);
  RunResult r = Print({"--paper", "A4", "--boxed", "--numbered", "--summary", "--include-dfm",
                       "--db-structure", "-o", "out.pdf", "demo/app/Demo.dpr"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  const std::string dpr = dir / "demo/app/Demo.dpr";
  EXPECT_EQ(QpdfProblems(pdf), "");

  auto info = PdfInfo(pdf);
  EXPECT_EQ(info["Title"], "Demo.dpr");
  EXPECT_EQ(info["Subject"], "Listing of " + dpr);
  EXPECT_EQ(info["Creator"], "QPL 32bit Version 1.0");
  EXPECT_FALSE(info["CreationDate"].empty());
  ASSERT_EQ(info["Pages"], "11");
  EXPECT_EQ(PdfPageLabels(pdf), (Lines{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
  EXPECT_EQ(PdfPageMode(pdf), "/UseOutlines");

  // The shape: the project; its units; under each its headings, its summary, and
  // under the unit with the form its form and tables. Documents lead to the top
  // of their first page.
  const Lines outline = PdfOutline(pdf);
  Lines shape;
  for (const std::string& entry : outline) {
    std::istringstream in(entry);
    std::string depth, page, top, title;
    in >> depth >> page >> top;
    std::getline(in >> std::ws, title);
    shape.push_back(depth + " " + page + (top == "842" ? " top " : " ") + title);
  }
  EXPECT_EQ(shape,
            (Lines{"0 1 top Demo.dpr", "1 2 top ../lib/Tools.pas",
                   "2 2 function MoneyText(Value: Currency): string;",
                   "2 2 function CustomerText(No: TCustomerNo): string;",
                   "2 2 procedure AddOrder(Value: Currency);", "2 2 procedure ClearSession;",
                   "2 4 top summary", "1 5 top Main.pas",
                   "2 5 procedure TForm1.FormCreate(Sender: TObject);",
                   "2 6 procedure TForm1.ShowTotals;",
                   "2 6 procedure TForm1.Button1Click(Sender: TObject);",
                   "2 6 procedure TForm1.Button2Click(Sender: TObject);",
                   "2 6 procedure TForm1.DataSource1DataChange(Sender: TObject; Field: TField);",
                   "2 7 top summary", "2 8 top Main.DFM", "2 10 top data/CUSTOMER.DB",
                   "2 11 top data/ORDERS.DBF"}));

  // A routine's bookmark leads to its line: the line's number, then the heading.
  const std::vector<PdfWord> words = PdfWords(pdf);
  std::map<std::string, std::pair<int, double>> heading_at;  // the line text: page, top
  for (const std::string& entry : outline) {
    std::istringstream in(entry);
    std::string depth, title;
    int page = 0;
    double top = 0;
    in >> depth >> page >> top;
    std::getline(in >> std::ws, title);
    if (title.rfind("procedure ", 0) != 0 && title.rfind("function ", 0) != 0) continue;
    const std::string text = TextBetween(words, page, Device(top), Device(top) + 52);
    EXPECT_EQ(text.substr(text.find(' ') + 1), title) << text;
    heading_at[text] = {page, Device(top)};
  }
  EXPECT_EQ(heading_at.size(), 9u);

  // The links: invisible; the summaries' entries lead to those lines, the
  // project's lines that name units to the top of the unit's first page.
  const std::vector<Link> links = Links(pdf);
  ASSERT_EQ(links.size(), 11u);
  int from_summaries = 0, from_project = 0;
  for (const Link& l : links) {
    EXPECT_EQ(l.border, "0 0 0");
    const std::string source = TextBetween(words, l.page, l.top, l.bottom);
    const std::string target = TextBetween(words, l.target_page, l.target_top, l.target_top + 52);
    if (l.page == 4 || l.page == 7) {
      ++from_summaries;
      // "24 45 - procedure AddOrder(...);" leads to "45 procedure AddOrder(...);".
      const std::string entry = source.substr(source.find(' ') + 1);
      const std::string number = entry.substr(0, entry.find(' '));
      EXPECT_EQ(target, number + " " + entry.substr(entry.find(" - ") + 3)) << source;
      EXPECT_EQ(l.target_page,
                l.page == 4 ? 2 : (target.find("FormCreate") != std::string::npos ? 5 : 6));
    } else {
      ++from_project;
      EXPECT_EQ(l.page, 1);
      EXPECT_EQ(l.target_top, 0);
      const std::size_t quote = source.find('\'');
      const std::string unit = source.substr(quote + 1, source.find('\'', quote + 1) - quote - 1);
      const std::string header = PdfLines(pdf, l.target_page).front();
      EXPECT_NE(header.find("[UNIT PAGE 1 OF 2] [" + UpperCase(unit) + " - "), std::string::npos)
          << header;
    }
  }
  EXPECT_EQ(from_summaries, 9);
  EXPECT_EQ(from_project, 2);
}

// What would break a PDF string, in a file's name and its headings, in both
// encodings: the bookmarks and the title hold it, the file stays sound.
TEST_F(QplPrint, NamesAndHeadingsWithAnyCharactersMakeSoundBookmarks) {
  // UTF-8, with a letter no pinned face has and a tab.
  dir.Write("T\xC3\xABst (1).pas",
            "unit T;\ninterface\nimplementation\nprocedure \xC3\x9C"
            "ber\t(X: \xE6\xBC\xA2);\n"
            "begin\nend;\nend.\n");
  // Windows-1252, with a byte it leaves unassigned and a backslash.
  dir.Write("w\\(x).pas",
            "unit W;\nimplementation\nprocedure M\xFCller(const S: string = '\\\x81');\nend.\n");
  RunResult r = Print({"--boxed", "--numbered", "--no-summary", "-o", "out.pdf",
                       "T\xC3\xABst (1).pas", "w\\(x).pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(PdfInfo(pdf)["Title"], "T\xC3\xABst (1).pas");
  const Lines outline = PdfOutline(pdf);
  ASSERT_EQ(outline.size(), 4u);
  EXPECT_EQ(outline[0], "0 1 842 T\xC3\xABst (1).pas");
  EXPECT_EQ(outline[1].substr(outline[1].rfind(" procedure")),
            " procedure \xC3\x9C"
            "ber (X: \xE6\xBC\xA2);");
  // A backslash in the chosen file's own name is a character of it.
  EXPECT_EQ(outline[2], "0 2 842 w\\(x).pas");
  EXPECT_EQ(outline[3].substr(outline[3].rfind(" procedure")),
            " procedure M\xC3\xBCller(const S: string = '\\ ');");
}

// Files of one command each name their own places: a summary's links lead into
// its own unit. Pages left out take their bookmarks and the links to them along,
// and the labels stay the running numbers.
TEST_F(QplPrint, EachFileOfACommandLinksIntoItselfAndLabelsFollowTheSelectedPages) {
  dir.Write("a.pas", "unit A;\ninterface\nimplementation\nprocedure Alpha;\nbegin\nend;\nend.\n");
  dir.Write("b.pas", "unit B;\ninterface\nimplementation\n\nprocedure Beta;\nbegin\nend;\nend.\n");
  auto targets = [](const std::string& pdf) {
    Lines out;
    for (const std::string& l : PdfLinks(pdf))
      out.push_back(l.substr(0, l.find(' ')) + " " + l.substr(l.find("->")));
    return out;
  };
  RunResult r = Print({"--boxed", "--numbered", "--summary", "-o", "out.pdf", "a.pas", "b.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  EXPECT_EQ(QpdfProblems(pdf), "");
  // Line 4 of a (y 254) and line 5 of b (y 306) with the real metrics.
  EXPECT_EQ(targets(pdf), (Lines{"2 -> 1 781.04", "4 -> 3 768.56"}));
  EXPECT_EQ(PdfOutline(pdf),
            (Lines{"0 1 842 a.pas", "1 1 781.04 procedure Alpha;", "1 2 842 summary",
                   "0 3 842 b.pas", "1 3 768.56 procedure Beta;", "1 4 842 summary"}));
  EXPECT_EQ(PdfInfo(pdf)["Title"], "a.pas");
  EXPECT_EQ(PdfPageLabels(pdf), (Lines{"1", "2", "3", "4"}));

  r = Print(
      {"--boxed", "--numbered", "--summary", "--pages", "2-", "-o", "out.pdf", "a.pas", "b.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(PdfPageLabels(pdf), (Lines{"2", "3", "4"}));
  EXPECT_EQ(targets(pdf), (Lines{"3 -> 2 768.56"}));
  EXPECT_EQ(PdfOutline(pdf), (Lines{"0 1 842 summary", "0 2 842 b.pas",
                                    "1 2 768.56 procedure Beta;", "1 3 842 summary"}));
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// A project read from standard input has no folder of its own: its units are
// found from where the command started.
TEST_F(QplPrint, AProjectOnStandardInputFindsItsUnitsFromTheStartingFolder) {
  dir.Write("src/Tools.pas", "unit Tools;\r\ninterface\r\nimplementation\r\nend.\r\n");
  const std::string project =
      "program Piped;\r\nuses\r\n  Tools in 'src\\Tools.pas';\r\nbegin\r\nend.\r\n";
  RunResult r = Print({"-q", "--no-summary", "--no-include-dfm", "--as", "dpr", "--trace",
                       "trace.txt", "-o", "out.pdf", "-"},
                      project);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream trace(ReadFileBytes(dir / "trace.txt"));
  int documents = 0;
  for (std::string l; std::getline(trace, l);) documents += l == "begindoc";
  EXPECT_EQ(documents, 2) << "the project and its unit";
  const std::string pdf = dir / "out.pdf";
  EXPECT_EQ(PdfLines(pdf, 1).front().rfind("[UNIT PAGE 1 OF 1] [STDIN - ", 0), 0u);
  EXPECT_NE(PdfLines(pdf, 2).front().find("TOOLS.PAS"), std::string::npos)
      << PdfLines(pdf, 2).front();
}

}  // namespace
}  // namespace qpl::test
