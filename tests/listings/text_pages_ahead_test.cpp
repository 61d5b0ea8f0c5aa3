// A boxed text listing's pages drawn on worker threads: whatever the number of
// workers, qpl-print writes the same PDF, byte for byte, and the same messages,
// as when the pages are drawn one after the other where they are printed; and
// the pages are indeed drawn ahead where they can be.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_printer.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/workers_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// The UTF-8 bytes of a code point.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// lines lines of text, of which every so many are long enough to split, to
// wrap or both, and some hold tabs; more each make up line i.
std::string TextOf(int lines, const std::function<std::string(int)>& more) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    std::string line = "line " + std::to_string(i) + more(i);
    if (i % 37 == 5) line += "\tafter a tab\t\tand two";
    if (i % 53 == 7) line += " " + std::string(140, 'w');    // split once
    if (i % 71 == 9) line += std::string(330, 'm');          // split, then wrapped
    if (i % 97 == 11) line += std::string(60, ' ') + "end";  // split in blanks
    s += line + (i % 5 == 0 ? "\r\n" : "\n");
  }
  return s;
}

struct TextPagesAhead : WorkersFixture {
  void SetUp() override { dir.Write("THEQPL32.INI", ""); }
};

TEST_F(TextPagesAhead, TheListingIsTheSameWithAnyWorkers) {
  // Windows-1252: bytes beyond ASCII, a form feed and a control character drawn
  // as they stand.
  dir.Write("cp1252.txt", TextOf(2600, [](int i) {
              return i % 11 == 3 ? std::string(" caf\xE9 \x80 5 \f \x01") : std::string();
            }));
  // UTF-8 whose characters beyond ASCII come first on pages far apart, so that
  // pages drawn at the same time meet new ones; Chinese and Arabic, from faces
  // the body face's fonts do not hold, on some; one split right at a character
  // of several bytes.
  dir.Write("utf8.txt", TextOf(2600, [](int i) {
              std::string s;
              if (i % 7 == 2) s += " " + Utf8(0xC0 + static_cast<char32_t>(i / 60));
              if (i % 400 == 77)
                s += " " + Utf8(0x4E2D) + Utf8(0x6587) + " " + Utf8(0x0633) + Utf8(0x0644) +
                     Utf8(0x0627) + Utf8(0x0645);
              if (i % 300 == 13)
                s = std::string(98 - 5 - std::to_string(i).size(), 'u') + Utf8(0x20AC) +
                    Utf8(0x00E9) + "tail";
              return s;
            }));
  // UTF-8 of more characters than a font of one-byte codes holds.
  dir.Write("many.txt", TextOf(1400, [](int i) {
              std::string s = " ";
              for (int c = 0; c < 4; ++c)
                s += Utf8(0x0400 + static_cast<char32_t>((i * 4 + c) % 300));
              return s;
            }));
  // UTF-8 that starts with ASCII only for pages: its first characters beyond
  // ASCII come when many pages are drawn already.
  dir.Write("late.txt", TextOf(2000, [](int i) {
              return i > 1500 && i % 3 == 0 ? " na" + Utf8(0xEF) + "ve " + Utf8(0x3B1 + i % 20)
                                            : std::string();
            }));
  // Lines enough to be counted on the workers, one of them as long as a line
  // is read.
  dir.Write("counted.txt", TextOf(17000, [](int i) {
              return i == 9000 ? " " + std::string(40000, 'g')
                               : std::string(i % 13 == 0 ? " \xE9" : "");
            }));
  // Lines that each split in two printed lines: every other page starts with a
  // line's continuation.
  std::string halves;
  for (int i = 0; i < 3000; ++i) halves += std::string(150, static_cast<char>('a' + i % 26)) + "\n";
  dir.Write("halves.txt", halves);
  // Windows-1252 text under a name in UTF-8: its page headers are UTF-8.
  dir.Write("na\xC3\xAFve.txt", TextOf(1200, [](int) { return std::string(" \xE9"); }));
  dir.Write("empty.txt", "");
  dir.Write("short.txt", "one\ntwo\n");
  const std::vector<std::string> options[] = {
      {"--boxed", "--numbered"},
      {"--boxed", "--no-numbered"},
      {"--boxed", "--numbered", "--pages", "1,3-4,9,30-"},
      {"--no-boxed", "--numbered"},
  };
  for (const char* file : {"cp1252.txt", "utf8.txt", "many.txt", "late.txt", "counted.txt",
                           "halves.txt", "na\xC3\xAFve.txt", "empty.txt", "short.txt"}) {
    for (std::vector<std::string> args : options) {
      SCOPED_TRACE(std::string(file) + " " + args[0] + " " + args[1]);
      args.push_back(file);
      ExpectTheSameWithAnyWorkers(args);
    }
  }
}

// Several text files of one command: the running pages and the fonts go on
// from file to file, the later files' pages drawn ahead too.
TEST_F(TextPagesAhead, TheFilesOfOneCommandAreTheSameWithAnyWorkers) {
  dir.Write("a.txt", TextOf(900, [](int) { return std::string(" \xE9"); }));
  dir.Write("b.txt", TextOf(900, [](int i) { return " " + Utf8(0x3B1 + i % 7); }));
  dir.Write("c.txt", TextOf(900, [](int) { return std::string(); }));
  ExpectTheSameWithAnyWorkers({"--boxed", "--numbered", "a.txt", "b.txt", "c.txt"});
}

// A PDF printer that counts the pages put from drafters and the batches it
// refused.
class CountingPdfPrinter : public PdfPrinter {
 public:
  using PdfPrinter::PdfPrinter;
  bool TakesDrawnPages(DrawnPages& pages) override {
    const bool takes = PdfPrinter::TakesDrawnPages(pages);
    if (!takes) ++refused;
    return takes;
  }
  void PutDrawnPage(DrawnPages& drawn, std::size_t index) override {
    ++put;
    PdfPrinter::PutDrawnPage(drawn, index);
  }
  int put = 0, refused = 0;
};

// Sets QPL_WORKERS while it lives.
class Workers {
 public:
  explicit Workers(int n) {
    if (const char* old = std::getenv("QPL_WORKERS")) saved_ = old;
    ::setenv("QPL_WORKERS", std::to_string(n).c_str(), 1);
  }
  ~Workers() {
    if (saved_)
      ::setenv("QPL_WORKERS", saved_->c_str(), 1);
    else
      ::unsetenv("QPL_WORKERS");
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  std::optional<std::string> saved_;
};

struct Counted {
  std::string bytes;
  int put = 0, refused = 0;
};

// Prints file boxed and numbered into a PDF with that many workers.
Counted PrintCounted(const TempDir& dir, const std::string& file, int workers) {
  const Workers set(workers);
  const std::string out = dir / ("counted-" + std::to_string(workers) + ".pdf");
  FormServicesOf<CountingPdfPrinter> s(std::in_place, out, PaperSize::A4);
  TForm1 form(s.Services(dir / "THEQPL32.INI"));
  form.CheckBox2.SetChecked(true);
  form.CheckBox3.SetChecked(true);
  s.open_dialog.answer = dir / file;
  s.print_dialog.answer = true;
  form.BitBtn1Click();
  EXPECT_EQ(form.Edit1.Text, "Done!");
  return {ReadFileBytes(out), s.printer.put, s.printer.refused};
}

TEST_F(TextPagesAhead, PagesAreDrawnAheadWhereTheirCodesAllow) {
  // About 110 pages each; the UTF-8 one meets a new character every 28 pages
  // or so, Chinese (another face's) on three.
  dir.Write("cp1252.txt", TextOf(6000, [](int) { return std::string(" \xE9\xE8"); }));
  dir.Write("utf8.txt", TextOf(6000, [](int i) {
              std::string s = " " + Utf8(0xC0 + static_cast<char32_t>(i / 1500));
              if (i % 2800 == 100) s += Utf8(0x4E2D);
              return s;
            }));
  // Windows-1252 under a name in UTF-8: the page headers' codes are given in
  // order of first use.
  dir.Write("\xC3\xA9t\xC3\xA9.txt", TextOf(6000, [](int) { return std::string(" \xE9\xE8"); }));
  struct Case {
    const char* file;
    bool all_put;  // every page drawn ahead
  } cases[] = {{"cp1252.txt", true}, {"\xC3\xA9t\xC3\xA9.txt", true}, {"utf8.txt", false}};
  int all = 0;  // the pages of the first file, as many as the others have
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Counted serial = PrintCounted(dir, c.file, 0);
    EXPECT_EQ(serial.put, 0);
    const Counted ahead = PrintCounted(dir, c.file, 3);
    EXPECT_TRUE(ahead.bytes == serial.bytes) << "the PDFs differ";
    const int pages = 6000 / 57;
    if (c.all_put) {
      EXPECT_GE(ahead.put, pages);
      EXPECT_EQ(ahead.refused, 0);
      if (all == 0) all = ahead.put;
      EXPECT_EQ(ahead.put, all);
    } else {
      // The pages with Chinese are drawn here, and those whose new codes
      // came too soon after others'; most are drawn ahead.
      EXPECT_GT(ahead.put, pages / 2);
      EXPECT_LT(ahead.put, all);
    }
  }
}

}  // namespace
}  // namespace qpl::test
