// The golden traces. Every file directly in tests/golden/input/ is one case, named
// <listing>-<options>.<ext>: it is printed by the Print command, which must choose
// the listing the name says, and its whole trace compared with
// tests/golden/<listing>-<options>.trace. The folders in
// input/ hold what the cases refer to: the units a project names, the tables a
// form names. See tests/golden/README.md.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/form_fixture.h"
#include "support/golden.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QPL_SOURCE_DIR) / "tests" / "golden";
const fs::path kInputDir = kGoldenDir / "input";

// The listing a case's name starts with: the listing the Print command must
// choose for the case's file, and the option it needs, if any.
struct ListingWord {
  std::string_view word;
  void (Listings::*listing)();
  TCheckBox TForm1::*needs = nullptr;
};

const ListingWord kListings[] = {
    {"unit", &Listings::PrintUnit},     {"summary", &Listings::PrintUnit, &TForm1::CheckBox4},
    {"text", &Listings::PrintTextFile}, {"project", &Listings::PrintProject},
    {"form", &Listings::PrintFormFile}, {"table", &Listings::PrintFormFile, &TForm1::CheckBox5},
};

// The words that may follow it. An option no word names is off.
struct OptionWord {
  std::string_view word;
  TCheckBox TForm1::*box;
  bool checked;
};

const OptionWord kOptions[] = {
    {"boxed", &TForm1::CheckBox2, true},    {"channel", &TForm1::CheckBox2, false},
    {"numbered", &TForm1::CheckBox3, true}, {"summary", &TForm1::CheckBox4, true},
    {"dfm", &TForm1::CheckBox1, true},      {"db", &TForm1::CheckBox5, true},
};

struct GoldenCase {
  std::string name;  // the input's file name without its extension
  fs::path input;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.input; }

std::vector<GoldenCase> Cases() {
  std::vector<GoldenCase> cases;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kInputDir, ec))
    if (e.is_regular_file()) cases.push_back({e.path().stem().string(), e.path()});
  std::sort(cases.begin(), cases.end(),
            [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
  return cases;
}

std::vector<std::string> Words(const std::string& name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t dash; (dash = name.find('-', start)) != std::string::npos; start = dash + 1)
    words.push_back(name.substr(start, dash - start));
  words.push_back(name.substr(start));
  return words;
}

// Sets the option boxes as the case's name asks, as a front end sets them (the
// interlock of DB Structure and Include DFM runs as they change), and checks that
// the Print command lists the case's file as the name says; a failure names what
// is wrong.
testing::AssertionResult SetOptions(TForm1& form, const GoldenCase& c) {
  for (TCheckBox* box :
       {&form.CheckBox1, &form.CheckBox2, &form.CheckBox3, &form.CheckBox4, &form.CheckBox5})
    box->SetChecked(false);
  const std::vector<std::string> words = Words(c.name);
  const auto listing = std::find_if(std::begin(kListings), std::end(kListings),
                                    [&](const ListingWord& l) { return l.word == words[0]; });
  if (listing == std::end(kListings))
    return testing::AssertionFailure() << c.input << ": no listing is called " << words[0];
  const TForm1::FileKind* kind = TForm1::KindOfPath(c.input.string());
  if (!kind || kind->listing != listing->listing)
    return testing::AssertionFailure()
           << c.input << ": the Print command does not print a " << c.input.extension()
           << " file with the " << words[0] << " listing";
  if (listing->needs) (form.*listing->needs).SetChecked(true);
  // The cases were first recorded with the classic machine; "today" asks for
  // today's syntax.
  form.Syntax = pascal::Syntax::kClassic;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "today") {
      form.Syntax = pascal::Syntax::kToday;
      continue;
    }
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const OptionWord& o) { return o.word == words[i]; });
    if (option == std::end(kOptions))
      return testing::AssertionFailure() << c.input << ": no option is called " << words[i];
    (form.*option->box).SetChecked(option->checked);
  }
  return testing::AssertionSuccess();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The file chooser of a case: it answers with the name as typed, relative to the
// working folder, so that page headers and form names do not depend on where the
// scratch folder is.
class TypedNameDialog : public TOpenDialog {
 public:
  explicit TypedNameDialog(std::string name) { FileName = std::move(name); }
  bool Execute() override { return true; }
};

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ListingMatchesItsTrace) {
  const GoldenCase& c = GetParam();
  // The input and everything beside it, in a scratch folder that is the working
  // folder, as the file chooser leaves it. The input is printed as Demo.<ext>, a
  // name relative to that folder, so that its page headers depend neither on the
  // case's name nor on where the scratch folder is.
  TempDir dir;
  for (const auto& e : fs::recursive_directory_iterator(kInputDir))
    if (e.is_regular_file())
      dir.Write(fs::relative(e.path(), kInputDir).string(), ReadFileBytes(e.path().string()));
  const std::string printed = "Demo" + c.input.extension().string();
  dir.Write(printed, ReadFileBytes(c.input.string()));
  WorkingFolder cwd;
  cwd.ChangeTo(dir.path().string());

  FormServicesOf<RecordingPrinter> f;
  TypedNameDialog chooser(printed);
  FormServices services = f.Services();
  services.open_dialog = &chooser;
  TForm1 form(services);
  ASSERT_TRUE(SetOptions(form, c));
  const std::time_t before = std::time(nullptr);
  form.BitBtn1Click();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(form.LastOutcome(), CommandOutcome::kDone) << form.Edit1.Text;
  EXPECT_EQ(f.printer.commands, std::vector<bool>{true});

  // The dates depend on the time zone, and a converted form's on the moment.
  std::string trace = f.printer.trace();
  ReplaceAll(trace, UpperCase(DateTimeToStr(kFixtureFileTime)), "<FILE DATE>");
  ReplaceAll(trace, DateTimeToStr(f.clock.now), "<PRINT TIME>");
  // The temporary file's time and time() come from two clocks of the kernel,
  // either of which may be a tick ahead of the other at a second's turn.
  for (std::time_t t = before - 1; t <= after + 1; ++t)
    ReplaceAll(trace, UpperCase(DateTimeToStr(t)), "<CONVERSION TIME>");
  EXPECT_TRUE(MatchesGolden(kGoldenDir / (c.name + ".trace"), trace));
}

std::string CaseName(const testing::TestParamInfo<GoldenCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Listings, Golden, testing::ValuesIn(Cases()), CaseName);

TEST(GoldenCases, EveryListingHasACaseAndEveryTraceAnInput) {
  const std::vector<GoldenCase> cases = Cases();
  for (const ListingWord& l : kListings)
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                            [&](const GoldenCase& c) { return Words(c.name)[0] == l.word; }))
        << "no golden case for the " << l.word << " listing";
  for (const auto& e : fs::directory_iterator(kGoldenDir)) {
    if (e.path().extension() != ".trace") continue;
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                            [&](const GoldenCase& c) { return c.name == e.path().stem(); }))
        << e.path() << " has no input in " << kInputDir;
  }
}

TEST(GoldenCases, AMismatchKeepsTheNewTraceBesideTheBuildAndShowsTheDiff) {
  const char* update = std::getenv("QPL_UPDATE_GOLDEN");
  if (update && std::string_view(update) == "1") GTEST_SKIP() << "rewriting the stored traces";
  TempDir dir;
  const fs::path expected = dir.Write("golden-self-check.trace", "begindoc\nold line\nenddoc\n");
  const fs::path actual = ActualTracePath(expected);
  EXPECT_EQ(actual, fs::path(QPL_BUILD_DIR) / "golden" / "golden-self-check.actual");

  const testing::AssertionResult differs = MatchesGolden(expected, "begindoc\nnew line\nenddoc\n");
  EXPECT_FALSE(differs);
  const std::string message = differs.message();
  EXPECT_NE(message.find("\n-old line\n+new line\n"), std::string::npos) << message;
  EXPECT_NE(message.find(actual.string()), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(actual.string()), "begindoc\nnew line\nenddoc\n");
  EXPECT_EQ(ReadFileBytes(expected.string()), "begindoc\nold line\nenddoc\n");

  // A match leaves no stale new trace behind.
  EXPECT_TRUE(MatchesGolden(expected, "begindoc\nold line\nenddoc\n"));
  EXPECT_FALSE(fs::exists(actual));
}

}  // namespace
}  // namespace qpl::test
