#include "pdf/pdf_navigation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "pdf/pdf_printer.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

using Lines = std::vector<std::string>;

TEST(PdfTextString, EscapesWhatWouldBreakTheStringAndEncodesTheRestAsUtf16) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Demo.dpr", "(Demo.dpr)"},
      {"", "()"},
      {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
      {"((", "(\\(\\()"},
      {"say \"hi\"", "(say \"hi\")"},
      // Control characters are blanks: a tab, a line end, a form feed, DEL.
      {"a\tb\r\n\x0C\x7F", "(a b    )"},
      // UTF-8 when valid, else Windows-1252; the same letter either way.
      {"M\xC3\xBCller", "<FEFF004D00FC006C006C00650072>"},
      {"M\xFCller", "<FEFF004D00FC006C006C00650072>"},
      {"\x80", "<FEFF20AC>"},
      {"\xC3(", "<FEFF00C30028>"},
      // Outside the basic plane: a surrogate pair.
      {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},
      // C1 controls decoded from UTF-8 are blanks too.
      {"\xC2\x85x\xC3\xA9", "<FEFF0020007800E9>"},
  };
  for (const auto& c : cases) EXPECT_EQ(PdfTextString(c.text), c.expected) << c.text;
}

TEST(PdfTextString, ALongTitleIsCutWithAnEllipsis) {
  const std::string s = PdfTextString(std::string(300, 'x'));
  EXPECT_EQ(
      s, "<FEFF" + [] {
        std::string hex;
        for (int i = 0; i < 254; ++i) hex += "0078";
        return hex;
      }() + "2026>");
  EXPECT_EQ(PdfTextString(std::string(255, 'x')), "(" + std::string(255, 'x') + ")");
}

// Sets the time zone for the scope.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (had_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(PdfDate, IsTheLocalTimeWithItsOffset) {
  const struct {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"UTC0", "(D:20231114221320+00'00')"},
      {"CET-1", "(D:20231114231320+01'00')"},
      {"EST5", "(D:20231114171320-05'00')"},
      {"IST-5:30", "(D:20231115034320+05'30')"},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.tz);
    EXPECT_EQ(PdfDate(1700000000), c.expected) << c.tz;
    // In UTC whatever the zone.
    EXPECT_EQ(PdfDate(1700000000, true), "(D:20231114221320Z)") << c.tz;
  }
}

struct PdfNavigationTest : testing::Test {
  TempDir dir;
  std::string pdf = dir / "out.pdf";
};

// One document of pages; on_page runs on each, numbered from 1.
void Document(Printer& p, DocumentKind kind, const std::string& title, int pages,
              const std::function<void(int)>& on_page = {}) {
  p.BeginDoc();
  p.DescribeDocument(kind, title);
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) p.NewPage();
    p.GetCanvas().TextOut(325, 200, title + " " + std::to_string(page));
    if (on_page) on_page(page);
  }
  p.EndDoc();
}

TEST_F(PdfNavigationTest, BookmarksNestByKindAndLinksLeadToTheirPlaces) {
  {
    PdfPrinter p(pdf, PaperSize::A4);
    p.DescribeCommand(
        {"Demo.dpr", "Listing of /src/Demo.dpr", "QPL 32bit Version 1.0", 1700000000});
    Document(p, DocumentKind::Project, "Demo.dpr", 1, [&](int) {
      // Before the place is named, and to a place never named.
      p.AddLink(300, 250, 2400, 302, "unit 0");
      p.AddLink(300, 302, 2400, 354, "unit 1");
    });
    Document(p, DocumentKind::Unit, "Tools.pas", 2, [&](int page) {
      if (page == 1) {
        p.AddAnchor("unit 0", 0);
        p.AddHeading("procedure A;", 300, "line 12");
      } else {
        p.AddHeading("procedure B;", 400, "");
      }
    });
    Document(p, DocumentKind::Summary, "summary", 1,
             [&](int) { p.AddLink(300, 614, 2400, 666, "line 12"); });
    Document(p, DocumentKind::Form, "Main.DFM", 1);
    Document(p, DocumentKind::Table, "data\\CUSTOMER.DB", 1);
    Document(p, DocumentKind::Text, "notes.txt", 1);
    Document(p, DocumentKind::Form, "Other.dfm", 1);
    Document(p, DocumentKind::Table, "data\\ORDERS.DBF", 1);
    // A unit of its own after a text: at the top again.
    Document(p, DocumentKind::Unit, "Alone.pas", 1);
    p.EndCommand(true);
  }
  EXPECT_EQ(QpdfProblems(pdf), "");
  // The tops: 842 less the height in points (300 units: 72, 400: 96).
  EXPECT_EQ(PdfOutline(pdf),
            (Lines{"0 1 842 Demo.dpr", "1 2 842 Tools.pas", "2 2 770 procedure A;",
                   "2 3 746 procedure B;", "2 4 842 summary", "2 5 842 Main.DFM",
                   "2 6 842 data\\CUSTOMER.DB", "0 7 842 notes.txt", "0 8 842 Other.dfm",
                   "1 9 842 data\\ORDERS.DBF", "0 10 842 Alone.pas"}));
  EXPECT_EQ(PdfLinks(pdf), (Lines{"1 [72 769.52 576 782] border [0 0 0] -> 2 842",
                                  "4 [72 682.16 576 694.64] border [0 0 0] -> 2 770"}));
  EXPECT_EQ(PdfPageMode(pdf), "/UseOutlines");
  auto info = PdfInfo(pdf);
  EXPECT_EQ(info["Title"], "Demo.dpr");
  EXPECT_EQ(info["Subject"], "Listing of /src/Demo.dpr");
  EXPECT_EQ(info["Creator"], "QPL 32bit Version 1.0");
  EXPECT_FALSE(info["CreationDate"].empty());
}

TEST_F(PdfNavigationTest, EveryNameLeadsToItsOwnPlaceHoweverAlikeTheNamesAre) {
  // Names that share their first bytes, differ only in length or in a byte
  // past the eighth, or end in a zero byte, or in numbers alike; then enough
  // that the table of names grows several times, of more stems than are kept
  // at hand, taken in turn.
  std::vector<std::string> names = {
      "a", std::string("a\0", 2), std::string("a\0\0\0\0\0\0\0", 8),
      std::string("a\0\0\0\0\0\0\0\0", 9), "abcdefgh", "abcdefghi", "abcdefgi", "abcdefghij",
      "listing 1 line 1", "listing 1 line 10", "listing 100 line 1", "listing 1 line 1 ",
      // Numbers that are not the same number's, however
      // they read: leading zeros, too many digits, none.
      "listing 1 line 01", "listing 1 line 001", "listing 1 line 0", "listing 1 line 00",
      "listing 1 line 65535", "listing 1 line 65536", "listing 1 line 4294967297",
      "listing 1 line 12345678901", "listing 1 line ", "7", "07", "a7", "b7"};
  for (int line = 1; line <= 150; ++line)
    for (int listing = 2; listing <= 21; ++listing)
      names.push_back("listing " + std::to_string(listing) + " line " + std::to_string(line));
  constexpr int kPerPage = 50;
  {
    PdfPrinter p(pdf, PaperSize::A4);
    p.DescribeCommand({"Demo.dpr", "Listing of /src/Demo.dpr", "QPL", 1700000000});
    // The links first, each to a name not placed yet; then the places.
    Document(p, DocumentKind::Project, "Demo.dpr", 1, [&](int) {
      for (std::size_t i = 0; i < names.size(); ++i)
        p.AddLink(300, static_cast<int>(i), 2400, static_cast<int>(i) + 1, names[i]);
    });
    const int pages = static_cast<int>((names.size() + kPerPage - 1) / kPerPage);
    Document(p, DocumentKind::Unit, "Tools.pas", pages, [&](int page) {
      for (std::size_t i = static_cast<std::size_t>(page - 1) * kPerPage;
           i < names.size() && i < static_cast<std::size_t>(page) * kPerPage; ++i)
        p.AddAnchor(names[i], 100 + 50 * static_cast<int>(i % kPerPage));
    });
    p.EndCommand(true);
  }
  const Lines links = PdfLinks(pdf);
  ASSERT_EQ(links.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // 300 units are 72 points: 100 + 50 k units down from 842 points.
    const std::string place = std::to_string(2 + i / kPerPage) + " " +
                              std::to_string(818 - 12 * static_cast<int>(i % kPerPage));
    EXPECT_TRUE(links[i].ends_with("-> " + place)) << i << ": " << links[i];
  }
}

TEST_F(PdfNavigationTest, PageLabelsAreTheNumbersThePagesShow) {
  {
    PdfPrinter p(pdf, PaperSize::A4);
    // Running numbers from 5 (a command whose first pages were left out), one
    // page that shows none (it follows the one before), and a jump.
    const int labels[] = {5, 6, 0, 8, 20, 21};
    p.BeginDoc();
    for (int i = 0; i < 6; ++i) {
      if (i > 0) p.NewPage();
      if (labels[i] > 0) p.LabelPage(labels[i]);
    }
    p.EndDoc();
    p.EndCommand(true);
  }
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(PdfPageLabels(pdf), (Lines{"5", "6", "7", "8", "20", "21"}));
}

// A cancelled document takes its bookmarks, places and labels with it: a link
// made before it to a place it named leads to the place named later instead.
TEST_F(PdfNavigationTest, ACancelledDocumentLeavesNoBookmarksPlacesOrLabels) {
  {
    PdfPrinter p(pdf, PaperSize::A4);
    Document(p, DocumentKind::Unit, "A.pas", 2, [&](int page) {
      p.LabelPage(page);
      if (page == 1) {
        p.AddLink(300, 250, 2400, 302, "later");
        p.AddHeading("procedure A;", 300, "a");
      }
    });
    p.BeginDoc();
    p.DescribeDocument(DocumentKind::Unit, "B.pas");
    p.LabelPage(9);
    p.AddAnchor("later", 0);
    p.AddHeading("procedure B;", 300, "b");
    p.NewPage();
    p.AddHeading("procedure B2;", 300, "b2");
    p.Abort();
    Document(p, DocumentKind::Unit, "C.pas", 1, [&](int) {
      // The last label of a page counts.
      p.LabelPage(7);
      p.LabelPage(1);
      p.AddHeading("procedure C;", 400, "later");
      p.AddLink(300, 302, 2400, 354, "b");
    });
    p.EndCommand(true);
  }
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(PdfOutline(pdf), (Lines{"0 1 842 A.pas", "1 1 770 procedure A;", "0 3 842 C.pas",
                                    "1 3 746 procedure C;"}));
  EXPECT_EQ(PdfLinks(pdf), (Lines{"1 [72 769.52 576 782] border [0 0 0] -> 3 746"}));
  EXPECT_EQ(PdfPageLabels(pdf), (Lines{"1", "2", "1"}));
}

TEST_F(PdfNavigationTest, WithoutNavigationTheFileIsTitledAfterItselfAndHasNoOutline) {
  {
    PdfPrinter p(pdf, PaperSize::A4);
    Document(p, DocumentKind::Unit, "u.pas", 1);
    // Calls between documents, when no page is open, are no part of any page.
    p.AddHeading("lost", 10, "x");
    p.EndCommand(true);
  }
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(PdfInfo(pdf)["Title"], "out");
  EXPECT_EQ(PdfOutline(pdf), (Lines{"0 1 842 u.pas"}));
  EXPECT_EQ(PdfLinks(pdf), Lines{});
}

// Titles that hold what would break a PDF string, in both encodings.
TEST_F(PdfNavigationTest, TitlesWithParenthesesBackslashesAndUmlautsReadBackAsThemselves) {
  const struct {
    std::string title, read_back;
  } cases[] = {
      {"Unit (old).pas", "Unit (old).pas"},
      {"a)b(c", "a)b(c"},
      {"..\\lib\\Tools.pas", "..\\lib\\Tools.pas"},
      {"\\", "\\"},
      {"M\xC3\xBCller.pas", "M\xC3\xBCller.pas"},
      {"M\xFCller (\\).pas", "M\xC3\xBCller (\\).pas"},
      {"\"quoted\" name", "\"quoted\" name"},
      {"tab\there", "tab here"},
      {"bad \xFF\xFE byte", "bad \xC3\xBF\xC3\xBE byte"},
  };
  {
    PdfPrinter p(pdf, PaperSize::A4);
    p.DescribeCommand({cases[5].title, "Listing of /src/" + cases[5].title, "QPL", std::nullopt});
    for (const auto& c : cases) Document(p, DocumentKind::Text, c.title, 1);
    p.EndCommand(true);
  }
  EXPECT_EQ(QpdfProblems(pdf), "");
  Lines expected;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    expected.push_back("0 " + std::to_string(i + 1) + " 842 " + cases[i].read_back);
  EXPECT_EQ(PdfOutline(pdf), expected);
  auto info = PdfInfo(pdf);
  EXPECT_EQ(info["Title"], cases[5].read_back);
  EXPECT_EQ(info["Subject"], "Listing of /src/" + cases[5].read_back);
  EXPECT_EQ(info.count("CreationDate"), 0u);
}

}  // namespace
}  // namespace qpl::test
