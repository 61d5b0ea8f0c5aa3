// End to end: qpl-print --xref on a project whose uses are known by construction
// (support/xref_fixture.h), read back from the PDF: what the contents, the unit
// graph and the cross-reference say, that every link lands on the page and line
// it names, and that their text stays inside the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <locale>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/xref_fixture.h"

namespace qpl::test {
namespace {

// A link as PdfLinks reads it, in device units of the 300 dpi A4 page.
struct Link {
  int page = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
  int target_page = 0;
  double target_top = 0;
};

constexpr double kPageTop = 842;  // A4, points
double Device(double points_from_bottom) { return (kPageTop - points_from_bottom) / 0.24; }

std::vector<Link> Links(const std::string& pdf) {
  std::vector<Link> out;
  for (const std::string& line : PdfLinks(pdf)) {
    // "1 [72 756.08 576 768.56] border [0 0 0] -> 2 842", read in the classic locale.
    std::string spaced = line, word;
    for (char& c : spaced)
      if (c == '[' || c == ']') c = ' ';
    std::istringstream in(spaced);
    in.imbue(std::locale::classic());
    Link l;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, top = 0;
    in >> l.page >> x1 >> y1 >> x2 >> y2;
    while (in >> word && word != "->") {
    }
    in >> l.target_page >> top;
    if (!in) {
      ADD_FAILURE() << line;
      continue;
    }
    l.left = x1 / 0.24, l.right = x2 / 0.24, l.top = Device(y2), l.bottom = Device(y1);
    l.target_top = Device(top);
    out.push_back(l);
  }
  return out;
}

// The words of a page within a box, left to right.
std::string TextIn(const std::vector<PdfWord>& words, int page, double left, double top,
                   double right, double bottom) {
  std::vector<PdfWord> in;
  for (const PdfWord& w : words)
    if (w.page == page && w.y_min + 8 >= top && w.y_min < bottom - 8 && w.x_min + 4 >= left &&
        w.x_max <= right + 4)
      in.push_back(w);
  std::sort(in.begin(), in.end(),
            [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
  std::string text;
  for (const PdfWord& w : in) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

// The line of a page whose top is at top: the whole width.
std::string LineAt(const std::vector<PdfWord>& words, int page, double top) {
  return TextIn(words, page, -1e9, top, 1e9, top + 52);
}

std::string Header(const std::vector<PdfWord>& words, int page) {
  return TextIn(words, page, -1e9, 0, 1e9, 70);
}

struct Printed {
  std::string pdf;
  std::vector<PdfWord> words;
  std::vector<Link> links;
  int pages = 0;
  // The first page of each document, by the name in its page header: of
  // several of one name (summary), the first; and all of them.
  std::map<std::string, int> first_page;
  std::map<std::string, std::vector<int>> first_pages;
};

// appended: text added at the end of some of the fixture's files, by name.
Printed PrintFixture(TempDir& dir, std::vector<std::string> options,
                     const std::map<std::string, std::string>& appended = {}) {
  for (const XrefFixtureFile& f : kXrefProject) {
    const auto more = appended.find(f.name);
    dir.Write(f.name, std::string(f.text) + (more == appended.end() ? "" : more->second));
  }
  std::vector<std::string> args = {"-q", "--paper", "A4", "-o", "out.pdf"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("Demo.dpr");
  const RunResult r = RunQplPrint(args, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  Printed p;
  p.pdf = dir / "out.pdf";
  p.words = PdfWords(p.pdf);
  p.links = Links(p.pdf);
  p.pages = std::stoi(PdfInfo(p.pdf)["Pages"]);
  const std::regex header(R"(\[UNIT PAGE 1 OF \d+\] \[(.*) - .*\] \[RUNNING PAGE #(\d+)\])");
  for (int page = 1; page <= p.pages; ++page) {
    std::smatch m;
    const std::string h = Header(p.words, page);
    if (std::regex_search(h, m, header)) {
      std::string name = m[1];
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos) name.erase(0, slash + 1);
      p.first_page.emplace(name, page);
      p.first_pages[name].push_back(page);
      EXPECT_EQ(m[2], std::to_string(page)) << h;
    }
  }
  return p;
}

std::vector<Link> LinksFrom(const Printed& p, int page) {
  std::vector<Link> out;
  for (const Link& l : p.links)
    if (l.page == page) out.push_back(l);
  return out;
}

// The contents: each entry names a document and the page it starts on, and
// links to that page.
void ExpectTheContentsLeadsToEachDocument(const Printed& p, std::size_t documents) {
  const int contents = p.first_page.at("CONTENTS");
  std::size_t entries = 0;
  for (const Link& l : LinksFrom(p, contents)) {
    const std::string text = TextIn(p.words, contents, l.left, l.top, l.right, l.bottom);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) continue;
    ++entries;
    const int page = std::stoi(text);
    EXPECT_EQ(l.target_page, page);
    // The title on the entry's line is the one in that page's header.
    std::string title = TextIn(p.words, contents, 0, l.top, l.left - 1, l.bottom);
    const std::size_t slash = title.rfind('/');
    if (slash != std::string::npos) title.erase(0, slash + 1);
    std::string upper = title;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(p.first_pages.count(upper)) << title;
    const std::vector<int>& pages = p.first_pages.at(upper);
    EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << title;
  }
  EXPECT_EQ(entries, documents);
}

TEST(CrossReferenceEndToEnd, EveryLinkLandsOnThePageAndLineItNames) {
  TempDir dir;
  const Printed p = PrintFixture(dir, {"--xref", "--numbered", "--boxed"});
  EXPECT_EQ(QpdfProblems(p.pdf), "");
  // The project, its contents, three units, the graph, the cross-reference.
  EXPECT_EQ(p.pages, 7);
  const std::map<std::string, int> expected = {
      {"DEMO.DPR", 1}, {"CONTENTS", 2},   {"MAIN.PAS", 3},       {"TOOLS.PAS", 4},
      {"UTIL.PAS", 5}, {"UNIT GRAPH", 6}, {"CROSS-REFERENCE", 7}};
  EXPECT_EQ(p.first_page, expected);
  ExpectTheContentsLeadsToEachDocument(p, 7);

  const int xref = p.first_page.at("CROSS-REFERENCE");
  const std::vector<std::string> lines = PdfLines(p.pdf, xref);
  auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("TMain.Refresh method in Main.pas line 13 Main.pas: 13d 30c 33d 42c"));
  EXPECT_TRUE(has("Add routine in Tools.pas line 11 Main.pas: 35c? Tools.pas: 11d 19d"));
  EXPECT_TRUE(has("Limit constant in Tools.pas line 6 Tools.pas: 6d 26"));
  // Names of units outside the project are not listed.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("TStringList"), std::string::npos) << line;
    EXPECT_EQ(line.find("Sleep"), std::string::npos) << line;
  }

  // Each entry's declaration leads to that line of its unit's listing: the
  // number in the margin there is the one the link shows, on the page of that unit.
  // So does each use, to the unit the row names before it: a use marked ? (the
  // name may mean another declaration there) leads to its own line from every
  // entry it is listed under, never to a declaration.
  int numbers = 0;
  std::multiset<std::string> uses, uncertain;
  for (const Link& l : LinksFrom(p, xref)) {
    const std::string text = TextIn(p.words, xref, l.left, l.top, l.right, l.bottom);
    std::smatch m;
    if (std::regex_match(text, m, std::regex(R"((\d+)[dac]?(\?)?)"))) {
      const std::string before = TextIn(p.words, xref, 0, l.top, l.left - 1, l.bottom);
      std::string unit = before.substr(0, before.rfind(':'));
      unit.erase(0, unit.rfind(' ') + 1);
      const std::string use = unit + " " + text;
      uses.insert(use);
      if (m[2].matched) uncertain.insert(use);
      for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ASSERT_TRUE(p.first_page.count(unit)) << use << " after " << before;
      EXPECT_EQ(l.target_page, p.first_page.at(unit)) << use;
      const std::string target = LineAt(p.words, l.target_page, l.target_top);
      EXPECT_EQ(target.substr(0, target.find(' ')), m[1].str()) << use << " -> " << target;
      continue;
    }
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(in (\S+) line (\d+))"))) << text;
    ++numbers;
    std::string unit = m[1];
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(l.target_page, p.first_page.at(unit)) << text;
    const std::string target = LineAt(p.words, l.target_page, l.target_top);
    EXPECT_EQ(target.substr(0, target.find(' ')), m[2].str()) << text << " -> " << target;
  }
  EXPECT_EQ(numbers, 12);
  // Every use of every entry is a link: the two overloads of Add each list the
  // call they may both mean.
  EXPECT_EQ(uses.size(), 32u);
  EXPECT_EQ(uses.count("Main.pas 30c"), 1u);
  EXPECT_EQ(uses.count("Demo.dpr 11a"), 1u);
  EXPECT_EQ(uncertain, (std::multiset<std::string>{"Main.pas 35c?", "Main.pas 35c?"}));

  // Each declaration line of a listing leads to its entry, which names that line.
  int declarations = 0;
  for (const char* unit : {"MAIN.PAS", "TOOLS.PAS", "UTIL.PAS"})
    for (const Link& l : LinksFrom(p, p.first_page.at(unit))) {
      if (l.target_page != xref) continue;
      ++declarations;
      const std::string source = LineAt(p.words, l.page, l.top);
      const std::string number = source.substr(0, source.find(' '));
      const std::string entry = LineAt(p.words, xref, l.target_top);
      EXPECT_NE(entry.find(" line " + number + " "), std::string::npos)
          << source << " -> " << entry;
    }
  EXPECT_EQ(declarations, 12);  // every entry of the fixture, one a line

  // Each box of the graph leads to the first page of its unit's listing.
  const int graph = p.first_page.at("UNIT GRAPH");
  std::map<std::string, int> boxes;
  for (const Link& l : LinksFrom(p, graph))
    boxes[TextIn(p.words, graph, l.left, l.top, l.right, l.bottom)] = l.target_page;
  const std::map<std::string, int> expected_boxes = {
      {"Demo", 1}, {"Main", 3}, {"Tools", 4}, {"Util", 5}};
  EXPECT_EQ(boxes, expected_boxes);

  // The text of the last documents stays inside the frame.
  for (const PdfWord& w : p.words)
    if (w.page >= p.first_page.at("CONTENTS") && w.page != 3 && w.page != 4 && w.page != 5 &&
        w.y_min > 70 && w.y_max < 3075) {
      EXPECT_GE(w.x_min, 300) << w.text;
      EXPECT_LE(w.x_max, 2400) << w.text;
    }
}

// Without the option the listing is today's; with a summary the contents comes
// last, where every page is known, and still leads to each document.
TEST(CrossReferenceEndToEnd, TheContentsIsFirstWhenItsPagesAreForetoldElseLast) {
  {
    TempDir dir;
    const Printed p = PrintFixture(dir, {});
    EXPECT_EQ(p.pages, 4);
    EXPECT_EQ(p.first_page.count("CONTENTS"), 0u);
    EXPECT_TRUE(Links(p.pdf).size() == 3u);  // the project's lines that name its units
  }
  {
    TempDir dir;
    const Printed p = PrintFixture(dir, {"--xref", "--summary", "--no-boxed"});
    // The project, three units and their summaries, the graph, the
    // cross-reference and the contents.
    EXPECT_EQ(p.pages, 10);
    EXPECT_EQ(p.first_page.at("CONTENTS"), 10);
    ExpectTheContentsLeadsToEachDocument(p, 10);
  }
}

// A unit whose long lines wrap takes the pages of its printed lines: the
// contents, printed before it, foretells them so, and the documents after it
// start where it says.
TEST(CrossReferenceEndToEnd, TheContentsForetellsThePagesOfWrappedLines) {
  TempDir dir;
  // Six comment lines of 900 characters, some ten printed lines each: Main.pas's
  // 48 lines take three pages.
  std::string wide;
  for (int i = 0; i < 6; ++i) wide += "// " + std::string(897, 'w' - (i % 2) * 10) + "\n";
  const Printed p = PrintFixture(dir, {"--xref", "--boxed", "--no-summary"}, {{"Main.pas", wide}});
  const std::map<std::string, int> expected = {
      {"DEMO.DPR", 1}, {"CONTENTS", 2},   {"MAIN.PAS", 3},       {"TOOLS.PAS", 6},
      {"UTIL.PAS", 7}, {"UNIT GRAPH", 8}, {"CROSS-REFERENCE", 9}};
  EXPECT_EQ(p.first_page, expected);
  ExpectTheContentsLeadsToEachDocument(p, 7);
}

// The units are read and scanned ahead on worker threads when there are
// cores for them: whatever their number, the PDF is the one made without, byte
// for byte, for a project that names a unit twice (in two letter cases) and
// one that is missing, with the contents first or last.
TEST(CrossReferenceEndToEnd, TheListingIsTheSameWithAnyWorkersReadingTheUnits) {
  TempDir dir;
  for (const XrefFixtureFile& f : kXrefProject) dir.Write(f.name, f.text);
  dir.Write("Twice.dpr",
            "program Twice;\n\nuses\n  Main in 'Main.pas',\n  Tools in 'Tools.pas',\n"
            "  Again in 'MAIN.PAS',\n  Gone in 'Gone.pas',\n  Util in 'Util.pas';\n\n"
            "begin\nend.\n");
  const std::vector<std::string> cases[] = {
      {"--boxed", "--no-summary", "Demo.dpr"},
      {"--no-boxed", "--summary", "Demo.dpr"},
      {"--boxed", "--no-summary", "Twice.dpr"},
      {"--boxed", "--summary", "Twice.dpr"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1] + " " + c[2]);
    std::string serial;
    for (int workers : {0, 1, 3, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      std::vector<std::string> args = {"-q", "--xref", "--paper", "A4", "-o", "out.pdf"};
      args.insert(args.end(), c.begin(), c.end());
      const RunResult r = RunQplPrint(
          args, dir.path().string(),
          {"", {"SOURCE_DATE_EPOCH=1700000000", "QPL_WORKERS=" + std::to_string(workers)}});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string bytes = ReadFileBytes(dir / "out.pdf");
      if (workers == 0)
        serial = bytes;
      else
        EXPECT_TRUE(bytes == serial) << "the PDFs differ";
    }
    EXPECT_TRUE(serial.starts_with("%PDF-"));
  }
}

// The graph is laid out the same in a locale that writes numbers with a comma.
TEST(CrossReferenceEndToEnd, TheGraphDoesNotDependOnTheLocale) {
  std::vector<std::string> layouts;
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    TempDir dir;
    for (const XrefFixtureFile& f : kXrefProject) dir.Write(f.name, f.text);
    const RunResult r = RunQplPrint({"-q", "--xref", "--paper", "A4", "-o", "out.pdf", "Demo.dpr"},
                                    dir.path().string(), {"", {std::string("LC_ALL=") + locale}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string layout;
    for (const PdfWord& w : PdfWords(dir / "out.pdf"))
      if (w.page == 6 && w.y_min > 100 && w.y_max < 2900)
        layout += w.text + "@" + std::to_string(w.x_min) + "," + std::to_string(w.y_min) + " ";
    layouts.push_back(layout);
  }
  EXPECT_NE(layouts[0].find("Tools@"), std::string::npos) << layouts[0];
  EXPECT_EQ(layouts[1], layouts[0]);
}

// 200 units whose uses make a wide graph: it is split into pages, and each unit
// has its one box on one of them, legible and inside the page.
TEST(CrossReferenceEndToEnd, TwoHundredUnitsMakeALegibleGraph) {
  TempDir dir;
  std::string dpr = "program Big;\n\nuses\n";
  constexpr int kUnits = 200;
  for (int i = 0; i < kUnits; ++i) {
    const std::string name = "Unit" + std::to_string(i);
    dpr += "  " + name + " in '" + name + ".pas'" + (i + 1 < kUnits ? ",\n" : ";\n");
    std::string uses;
    for (int k : {i / 2, i / 3, i / 5})
      if (k != i) uses += (uses.empty() ? "" : ", ") + ("Unit" + std::to_string(k));
    dir.Write(name + ".pas", "unit " + name + ";\n\ninterface\n\n" +
                                 (uses.empty() ? "" : "uses " + uses + ";\n\n") + "procedure Run" +
                                 std::to_string(i) + ";\n\nimplementation\n\nprocedure Run" +
                                 std::to_string(i) + ";\nbegin\nend;\n\nend.\n");
  }
  dir.Write("Big.dpr", dpr + "\nbegin\nend.\n");
  const RunResult r = RunQplPrint({"-q", "--xref", "--paper", "A4", "-o", "out.pdf", "Big.dpr"},
                                  dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = dir / "out.pdf";
  const std::vector<PdfWord> words = PdfWords(pdf);
  std::map<std::string, int> boxes;
  int graph_pages = 0;
  for (const PdfWord& w : words) {
    if (w.text == "GRAPH" && w.y_max < 70) ++graph_pages;
  }
  for (const PdfWord& w : words) {
    if (w.text.rfind("Unit", 0) != 0 || w.text.size() < 5 || w.y_max < 70) continue;
    if (!std::all_of(w.text.begin() + 4, w.text.end(), [](char c) { return std::isdigit(c); }))
      continue;
    // On a graph page: a box's name, at least 5 points high.
    const std::string header = Header(words, w.page);
    if (header.find("UNIT GRAPH") == std::string::npos) continue;
    ++boxes[w.text];
    EXPECT_GE(w.y_max - w.y_min, 5 / 72.0 * 300) << w.text;
    EXPECT_GE(w.x_min, 300) << w.text;
    EXPECT_LE(w.x_max, 2400) << w.text;
    EXPECT_LE(w.y_max, 3075) << w.text;
  }
  EXPECT_GE(graph_pages, 1);
  EXPECT_EQ(boxes.size(), static_cast<std::size_t>(kUnits));
  for (const auto& [name, count] : boxes) EXPECT_EQ(count, 1) << name;
}

// A graph of many units takes the layout of fewer pages, from top to bottom
// unless from left to right takes fewer: a program of units that use nothing
// is shallow and wide, drawn from left to right with the program's box left
// of the others; a chain of units is deep, drawn from top to bottom with the
// program's box above them.
TEST(CrossReferenceEndToEnd, AGraphOfManyUnitsTakesTheLayoutOfFewerPages) {
  struct Case {
    const char* what;
    int units;
    bool chain;
    bool across;
  } cases[] = {
      {"units that use nothing", 60, false, true},
      {"a chain of units", 45, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string dpr = "program Big;\n\nuses\n";
    for (int i = 0; i < c.units; ++i) {
      const std::string name = "Unit" + std::to_string(i);
      dpr += "  " + name + " in '" + name + ".pas'" + (i + 1 < c.units ? ",\n" : ";\n");
      const std::string uses =
          c.chain && i + 1 < c.units ? "uses Unit" + std::to_string(i + 1) + ";\n\n" : "";
      dir.Write(name + ".pas",
                "unit " + name + ";\n\ninterface\n\n" + uses + "implementation\n\nend.\n");
    }
    dir.Write("Big.dpr", dpr + "\nbegin\nend.\n");
    const RunResult r = RunQplPrint({"-q", "--xref", "--paper", "A4", "-o", "out.pdf", "Big.dpr"},
                                    dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<PdfWord> words = PdfWords(dir / "out.pdf");
    const PdfWord* program = nullptr;
    for (const PdfWord& w : words)
      if (w.text == "Big" && w.y_max > 70 &&
          Header(words, w.page).find("UNIT GRAPH") != std::string::npos)
        program = &w;
    ASSERT_NE(program, nullptr);
    int others = 0;
    for (const PdfWord& w : words) {
      if (w.page != program->page || w.text.rfind("Unit", 0) != 0 || w.text.size() < 5 ||
          w.y_max < 70)
        continue;
      ++others;
      if (c.across)
        EXPECT_LT(program->x_max, w.x_min) << w.text;
      else
        EXPECT_LT(program->y_max, w.y_min) << w.text;
    }
    EXPECT_GT(others, 0);
  }
}

// The units' listings print the text the cross-reference read of them, as a
// listing without it prints its file: UTF-8, Windows-1252, lines ended by
// CR LF, an empty file and a unit named twice. With the summaries on, the
// contents comes last and every page of the units is where it is without the
// cross-reference.
TEST(CrossReferenceEndToEnd, TheUnitsAreListedAsTheirFilesAreWhateverTheirText) {
  TempDir dir;
  dir.Write("Big.dpr",
            "program Big;\n\nuses\n  Utf in 'Utf.pas',\n  Ansi in 'Ansi.pas',\n"
            "  Crlf in 'Crlf.pas',\n  Empty in 'Empty.pas',\n  Again in 'UTF.PAS';\n\n"
            "begin\nend.\n");
  dir.Write("Utf.pas",
            "unit Utf;\n\ninterface\n\n// Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x80\x94 caf\xC3\xA9\n"
            "procedure Gruss;\n\nimplementation\n\nprocedure Gruss;\nbegin\nend;\n\nend.\n");
  dir.Write("Ansi.pas",
            "unit Ansi;\n\ninterface\n\n// Gr\xFC\xDF"
            "e caf\xE9\nvar V: Integer;\n\n"
            "implementation\n\nend.\n");
  dir.Write("Crlf.pas",
            "unit Crlf;\r\n\r\ninterface\r\n\r\nconst C = 1;\r\n\r\n"
            "implementation\r\n\r\nend.\r\n");
  dir.Write("Empty.pas", "");
  std::vector<std::string> listings;
  for (const bool xref : {false, true}) {
    std::vector<std::string> args = {"-q", "--summary", "--paper", "A4",
                                     "-o", "out.pdf",   "Big.dpr"};
    if (xref) args.insert(args.begin(), "--xref");
    const RunResult r =
        RunQplPrint(args, dir.path().string(), {"", {"SOURCE_DATE_EPOCH=1700000000"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text;
    const std::vector<PdfWord> words = PdfWords(dir / "out.pdf");
    for (const PdfWord& w : words) {
      if (Header(words, w.page).find("UNIT GRAPH") != std::string::npos) break;
      text += std::to_string(w.page) + ":" + w.text + "@" + std::to_string(w.x_min) + "," +
              std::to_string(w.y_min) + " ";
    }
    listings.push_back(text);
  }
  EXPECT_NE(listings[0].find("Gr\xC3\xBC\xC3\x9F"
                             "e"),
            std::string::npos)
      << listings[0];
  EXPECT_NE(listings[0].find("caf\xC3\xA9"), std::string::npos);
  EXPECT_EQ(listings[1], listings[0]);
}

}  // namespace
}  // namespace qpl::test
