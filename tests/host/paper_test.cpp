// Paper sizes by name and measure, and the system's paper: PAPERSIZE, then the
// paper file, then the LC_PAPER locale, then A4.

#include "host/paper.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <map>
#include <string>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// The whole name has to match: a trailing space or an extra letter makes it unknown. PaperByName
// does not trim, although SystemPaper accepts the same names with white space around them.
TEST(PaperSize, NamesAreTakenWhateverTheirCase) {
  struct Case {
    const char* name;
    std::optional<PaperSize> size;
  } cases[] = {
      {"A4", PaperSize::A4},         {"a4", PaperSize::A4},
      {"LETTER", PaperSize::Letter}, {"legal", PaperSize::Legal},
      {"A3", PaperSize::A3},         {"a5", PaperSize::A5},
      {"b5", PaperSize::B5},         {"Executive", PaperSize::Executive},
      {"A6", std::nullopt},          {"", std::nullopt},
      {"A4 ", std::nullopt},         {"letterx", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PaperByName(c.name), c.size) << '"' << c.name << '"';
  EXPECT_EQ(PaperNames(), "A3, A4, A5, B5, Letter, Legal, Executive");
}

// Ties the tables for device units, points and millimetres together, so that a wrong entry in one
// contradicts another. For A4, 2480 units are 595.2 points, and with a tolerance of 0.6 only 595
// passes; 3508 units are 841.92 points, which leaves only 842.
TEST(PaperSize, DeviceUnitsAndPointsAgreeWithTheMeasure) {
  for (PaperSize p : {PaperSize::A3, PaperSize::A4, PaperSize::A5, PaperSize::B5, PaperSize::Letter,
                      PaperSize::Legal, PaperSize::Executive}) {
    ASSERT_EQ(PaperByName(PaperName(p)), p);
    // 300 device units and 72 points to the inch, points rounded to whole ones.
    EXPECT_NEAR(PaperWidth(p) * 72.0 / 300.0, PaperPointsWidth(p), 0.6) << PaperName(p);
    EXPECT_NEAR(PaperHeight(p) * 72.0 / 300.0, PaperPointsHeight(p), 0.6) << PaperName(p);
    // For A4 this gives 209.97 and 297.01, rounded to 210 by 297, which must lead back to the same
    // paper.
    const int mm_w = static_cast<int>(std::lround(PaperWidth(p) * 25.4 / 300.0));
    const int mm_h = static_cast<int>(std::lround(PaperHeight(p) * 25.4 / 300.0));
    EXPECT_EQ(PaperByMillimetres(mm_w, mm_h), p) << PaperName(p);
  }
  // Fixed numbers as well, since the loop checks the tables only against each other. Legal is 8.5
  // by 14 inches, at 300 units to the inch 2550 by 4200.
  EXPECT_EQ(PaperWidth(PaperSize::A4), 2480);
  EXPECT_EQ(PaperHeight(PaperSize::A4), 3508);
  EXPECT_EQ(PaperWidth(PaperSize::Legal), 2550);
  EXPECT_EQ(PaperHeight(PaperSize::Legal), 4200);
  EXPECT_EQ(PaperByMillimetres(100, 100), std::nullopt);
}

// A system whose environment, paper file and locales the test sets.
struct FakeSystem {
  TempDir dir;
  std::map<std::string, std::string> env;
  // Width and height in whole millimetres: 216 by 279 is Letter and 210 by 297 is A4.
  std::map<std::string, std::pair<int, int>> locales = {
      {"en_US.UTF-8", {216, 279}}, {"de_DE.UTF-8", {210, 297}}, {"en_CA.UTF-8", {216, 279}}};
  bool paper_file = false;
  std::string paper_file_text;
  std::vector<std::string> locales_asked;

  // The functions it returns hold a pointer to this object, which must outlive them; changes made
  // to env or locales later are seen by sources already handed out.
  PaperSources Sources() {
    PaperSources s;
    s.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.papersize_file = dir / "papersize";
    // Without the flag, the path names a file that does not exist, which is a different case from
    // an empty file.
    if (paper_file) dir.Write("papersize", paper_file_text);
    s.locale_paper = [this](const std::string& name) -> std::optional<std::pair<int, int>> {
      // Recorded before the lookup, so names of unknown locales are logged too.
      locales_asked.push_back(name);
      auto it = locales.find(name);
      return it == locales.end() ? std::nullopt : std::optional(it->second);
    };
    return s;
  }
};

// In most cases a lower source names another size than the expected one, so a wrong order changes
// the answer. With LC_ALL set to de_DE and LC_PAPER to en_US, for example, asking LC_PAPER first
// would give Letter instead of A4. A source that is empty or names no known size hands on to the
// next. In the paper file, the comment and the blank line are passed over and the spaces around
// the name dropped.
TEST(SystemPaper, TheSourcesAreAskedInTheirOrder) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<std::string> paper_file;
    PaperSize expected;
  } cases[] = {
      {"nothing set", {}, std::nullopt, PaperSize::A4},
      {"PAPERSIZE first",
       {{"PAPERSIZE", "legal"}, {"LC_PAPER", "en_US.UTF-8"}},
       "a5\n",
       PaperSize::Legal},
      {"PAPERSIZE with a newline", {{"PAPERSIZE", "letter\n"}}, std::nullopt, PaperSize::Letter},
      {"an unknown PAPERSIZE passes to the file", {{"PAPERSIZE", "quarto"}}, "a5\n", PaperSize::A5},
      {"the file before the locale",
       {{"LC_PAPER", "en_US.UTF-8"}},
       "# written by the installer\n\n  executive  \n",
       PaperSize::Executive},
      {"an empty file passes to the locale", {{"LC_PAPER", "en_US.UTF-8"}}, "", PaperSize::Letter},
      {"an unknown name in the file passes to the locale",
       {{"LANG", "en_US.UTF-8"}},
       "quarto\n",
       PaperSize::Letter},
      {"LC_PAPER",
       {{"LC_PAPER", "en_US.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
       std::nullopt,
       PaperSize::Letter},
      {"LC_ALL over LC_PAPER",
       {{"LC_ALL", "de_DE.UTF-8"}, {"LC_PAPER", "en_US.UTF-8"}},
       std::nullopt,
       PaperSize::A4},
      {"LANG", {{"LANG", "en_CA.UTF-8"}}, std::nullopt, PaperSize::Letter},
      {"an empty LC_ALL is not set",
       {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}},
       std::nullopt,
       PaperSize::Letter},
      {"a locale that does not exist", {{"LANG", "xx_YY.UTF-8"}}, std::nullopt, PaperSize::A4},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.env = c.env;
    // nullopt means no file at all, while an empty string still creates one.
    system.paper_file = c.paper_file.has_value();
    system.paper_file_text = c.paper_file.value_or("");
    EXPECT_EQ(SystemPaper(system.Sources()), c.expected) << c.what;
  }
}

// The log of asked locales shows what the result alone cannot: that a size from PAPERSIZE ends the
// search. Once the variable is gone, the same log must hold exactly one name, the one from LANG.
TEST(SystemPaper, TheLocaleIsAskedOnlyWhenNothingBeforeItNamesASize) {
  FakeSystem system;
  system.env = {{"PAPERSIZE", "a3"}, {"LANG", "en_US.UTF-8"}};
  EXPECT_EQ(SystemPaper(system.Sources()), PaperSize::A3);
  EXPECT_TRUE(system.locales_asked.empty());
  system.env.erase("PAPERSIZE");
  EXPECT_EQ(SystemPaper(system.Sources()), PaperSize::Letter);
  EXPECT_EQ(system.locales_asked, std::vector<std::string>{"en_US.UTF-8"});
}

// glibc's own locale data: en_US and de_DE are generated by scripts/install-deps.sh.
TEST(SystemPaper, GlibcLocalesGiveTheirPaper) {
  for (const char* name : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    // Only tries whether the locale exists, so the object is freed at once. The first one that is
    // not generated skips the whole test.
    locale_t loc = ::newlocale(LC_PAPER_MASK, name, static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) GTEST_SKIP() << name << " is not generated";
    ::freelocale(loc);
  }
  // Starts from the real sources and replaces the environment and the paper file, which leaves the
  // real locale lookup in place.
  PaperSources sources = PaperSources::System();
  std::map<std::string, std::string> env;
  sources.getenv = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // The paper file is asked before the locale, so one on the host could otherwise decide the
  // result.
  sources.papersize_file.clear();
  env["LC_PAPER"] = "en_US.UTF-8";
  EXPECT_EQ(SystemPaper(sources), PaperSize::Letter);
  // The function reads env by reference, so the new value counts without setting up the sources
  // again. A4 after Letter also shows that the earlier answer is not kept.
  env["LC_PAPER"] = "de_DE.UTF-8";
  EXPECT_EQ(SystemPaper(sources), PaperSize::A4);
  env["LC_PAPER"] = "C";
  EXPECT_EQ(SystemPaper(sources), PaperSize::A4);
}

}  // namespace
}  // namespace qpl::test
