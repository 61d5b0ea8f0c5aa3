// qpl-print --attach-sources: each printed file embedded in the PDF, its bytes
// as they are, named by its path from the command's file, read back with
// poppler's pdfdetach.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// Drives qpl-print in a temporary folder that holds the sources, the settings folder and the PDF
// together, then compares what pdfdetach lists and saves with what went in. An attached file
// appears in the listing at least twice: first the name tree's entries, sorted by byte value, then
// one entry per paperclip in print order. The tests rely on that order, because they save single
// attachments by their number in it. Names alone cannot tell two files apart, so the saved bytes
// are compared as well.
struct AttachSources : testing::Test {
  TempDir dir;
  // The empty string is the command's standard input. XDG_CONFIG_HOME points into the temporary
  // folder, so the settings of whoever runs the tests do not change the result.
  RunResult Print(const std::vector<std::string>& args) {
    return RunQplPrint(args, dir.path().string(), {"", {"XDG_CONFIG_HOME=" + dir.path().string()}});
  }
  // pdfdetach -list: the names, one per attachment it finds.
  std::vector<std::string> Listed(const std::string& pdf) {
    // The qualifier is needed: inside a fixture, plain Run would find testing::Test's own member
    // first.
    RunResult r = test::Run("pdfdetach", {"-list", pdf}, dir.path().string());
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this method
    // returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    // Starting at the first newline skips the heading line with the number of embedded files, so a
    // PDF without any gives an empty list.
    std::size_t at = r.out.find('\n');
    while (at != std::string::npos && at + 1 < r.out.size()) {
      const std::size_t end = r.out.find('\n', at + 1);
      const std::string line = r.out.substr(at + 1, end - at - 1);
      // A line such as "1: Main.pas" becomes "Main.pas"; the cut is at the first ": ", so a later
      // one stays in the name.
      names.push_back(line.substr(line.find(": ") + 2));
      at = end;
    }
    return names;
  }
};

// A project whose units are beside it and in a folder under it, one of them
// Windows-1252 text with CRLF line ends, and a binary form.
const char kProject[] =
    "program Shop;\r\nuses\r\n  Main in 'Main.pas',\r\n  Tools in "
    "'lib\\Tools.pas';\r\nbegin\r\nend.\r\n";
const char kMain[] = "unit Main;\ninterface\nimplementation\nend.\n";
// The literal is split after \xDF because a hex escape takes all the hex digits that follow, and
// the "e" would become part of it. The two bytes are not valid UTF-8, so recoding the text would
// show.
const char kTools[] =
    "unit Tools;\r\n{ Gr\xFC\xDF"
    "e }\r\ninterface\r\nimplementation\r\nend.\r\n";

TEST_F(AttachSources, EveryPrintedFileComesBackWithItsBytes) {
  dir.Write("shop/Shop.dpr", kProject);
  dir.Write("shop/Main.pas", kMain);
  dir.Write("shop/lib/Tools.pas", kTools);
  // Only the project is named; the units come in through its uses clause. Names are relative to
  // shop/, and 'lib\Tools.pas' is listed as lib/Tools.pas.
  RunResult r = Print({"--attach-sources", "--summary", "-o", "out.pdf", "shop/Shop.dpr"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  std::vector<std::string> names = Listed(pdf);
  // The name tree's entries, then the annotations' (each on its document's page).
  EXPECT_EQ(names, (std::vector<std::string>{"Main.pas", "Shop.dpr", "lib/Tools.pas", "Shop.dpr",
                                             "Main.pas", "lib/Tools.pas"}));
  // The attachment lib/Tools.pas is saved under its path, so its folder is made first.
  fs::create_directories(dir.path() / "back/lib");
  RunResult saved =
      test::Run("pdfdetach", {"-saveall", "-o", dir / "back", pdf}, dir.path().string());
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(ReadFileBytes(dir / "back/Shop.dpr"), kProject);
  EXPECT_EQ(ReadFileBytes(dir / "back/Main.pas"), kMain);
  EXPECT_EQ(ReadFileBytes(dir / "back/lib/Tools.pas"), kTools);
  EXPECT_EQ(QpdfProblems(pdf), "");
}

TEST_F(AttachSources, AFormIsEmbeddedAsItsBinaryFileAndAFileShownTwiceOnce) {
  const std::string form =
      ReadFileBytes(std::string(QPL_SOURCE_DIR) + "/examples/demo/app/Main.dfm");
  // An empty form would make the comparison at the end prove nothing.
  ASSERT_FALSE(form.empty());
  dir.Write("Main.pas", kMain);
  dir.Write("Main.DFM", form);
  // The same unit twice in one command: one file, two paperclips.
  RunResult r =
      Print({"--attach-sources", "--include-dfm", "-o", "out.pdf", "Main.pas", "Main.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two tree entries, "D" sorting before "p", then four paperclips: unit and form, printed twice.
  EXPECT_EQ(Listed(dir / "out.pdf"),
            (std::vector<std::string>{"Main.DFM", "Main.pas", "Main.pas", "Main.DFM", "Main.pas",
                                      "Main.DFM"}));
  RunResult saved = test::Run("pdfdetach", {"-save", "1", "-o", dir / "form.back", dir / "out.pdf"},
                              dir.path().string());
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Compared inside EXPECT_TRUE so that a failure does not print the binary bytes.
  EXPECT_TRUE(ReadFileBytes(dir / "form.back") == form);
}

TEST_F(AttachSources, OnlyTheFilesOfPrintedPagesAndNoneWithoutTheOption) {
  dir.Write("a.txt", "first\n");
  dir.Write("b.txt", "second\n");
  // Each text fills one page, so page 2 is b.txt and a.txt must not be embedded.
  ASSERT_EQ(Print({"--attach-sources", "--pages", "2", "-o", "out.pdf", "a.txt", "b.txt"}).status,
            0);
  EXPECT_EQ(Listed(dir / "out.pdf"), (std::vector<std::string>{"b.txt", "b.txt"}));
  ASSERT_EQ(Print({"-o", "plain.pdf", "a.txt", "b.txt"}).status, 0);
  EXPECT_TRUE(Listed(dir / "plain.pdf").empty());
}

TEST_F(AttachSources, TwoFilesOfOneNameAreBothKept) {
  dir.Write("a/Main.pas", kMain);
  dir.Write("b/Main.pas", kTools);
  ASSERT_EQ(Print({"--attach-sources", "-o", "out.pdf", "a/Main.pas", "b/Main.pas"}).status, 0);
  EXPECT_EQ(Listed(dir / "out.pdf"),
            (std::vector<std::string>{"Main.pas", "Main.pas", "Main.pas", "Main.pas"}));
  std::vector<std::string> back;
  // Numbers 1 and 2 are the tree's entries; their different contents show that neither file
  // replaced the other and that they keep the command's order.
  for (const char* n : {"1", "2"}) {
    const std::string to = dir / (std::string("back") + n);
    ASSERT_EQ(
        test::Run("pdfdetach", {"-save", n, "-o", to, dir / "out.pdf"}, dir.path().string()).status,
        0);
    back.push_back(ReadFileBytes(to));
  }
  EXPECT_EQ(back, (std::vector<std::string>{kMain, kTools}));
}

TEST_F(AttachSources, StandardInputIsNamedByItsTitle) {
  // Calls RunQplPrint itself because Print gives empty input. The title's folder is dropped:
  // src/Main.pas is listed as Main.pas.
  RunResult r =
      RunQplPrint({"--attach-sources", "--as", "pas", "-t", "src/Main.pas", "-o", "out.pdf", "-"},
                  dir.path().string(), {kMain, {"XDG_CONFIG_HOME=" + dir.path().string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listed(dir / "out.pdf"), (std::vector<std::string>{"Main.pas", "Main.pas"}));
  ASSERT_EQ(test::Run("pdfdetach", {"-save", "1", "-o", dir / "back", dir / "out.pdf"},
                      dir.path().string())
                .status,
            0);
  EXPECT_EQ(ReadFileBytes(dir / "back"), kMain);
}

TEST_F(AttachSources, IsForAPdfFileOnly) {
  dir.Write("a.txt", "first\n");
  RunResult r = Print({"--attach-sources", "-P", "office", "a.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--attach-sources embeds the files in a PDF file (--output)"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace qpl::test
