/*
 * Checks the Pascal styler, which works line by line: StyleLine takes a line and the LineState
 * left by the line before, fills a StyledLine with runs and heading positions, and returns the
 * state for the next line. Open comments, directives and the implementation part reach over lines
 * through that state, so lines have to be fed in order. StyleLines does this and turns the runs
 * into one letter per byte, to be read under the source. The tests hold Syntax::kToday to the
 * rules of tokens and Syntax::kClassic to those of a character machine.
 */
#include "engine/pascal_style.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qpl::pascal {
namespace {

// One letter per byte of a line, for the kind of the run it is in: p plain,
// y symbol, i identifier, n number, h character code, s string, r reserved,
// c comment, d directive, k classic carry.
char KindLetter(RunKind k) {
  // There is no default, so a compiler that warns about enums can point at a new kind without a
  // letter. No expected mask holds the '?' below, so such a kind fails its test.
  switch (k) {
    case RunKind::kPlain:
      return 'p';
    case RunKind::kSymbol:
      return 'y';
    case RunKind::kIdentifier:
      return 'i';
    case RunKind::kNumber:
      return 'n';
    case RunKind::kCharCode:
      return 'h';
    case RunKind::kString:
      return 's';
    case RunKind::kReserved:
      return 'r';
    case RunKind::kComment:
      return 'c';
    case RunKind::kDirective:
      return 'd';
    case RunKind::kCarry:
      return 'k';
  }
  return '?';
}

struct Styled {
  std::vector<std::string> masks;  // per line, one letter per byte
  // Byte offsets where headings start, one list per line; a line without a heading keeps an empty
  // list.
  std::vector<std::vector<std::uint32_t>> headings;
  LineState after;
};

// Styles lines one after the other, as a source listing does, checking on the
// way that the runs of each line cover it exactly and in order.
Styled StyleLines(Syntax syntax, const std::vector<std::string>& lines, LineState state) {
  Styled result;
  // One StyledLine serves all the lines, so StyleLine has to replace its contents: a run left over
  // from the line before would fail the offset checks.
  StyledLine out;
  for (const std::string& line : lines) {
    // BeginLine has to come first, as it works on the carried state before StyleLine reads it.
    BeginLine(syntax, state);
    state = StyleLine(syntax, line, state, out);
    std::string mask;
    std::uint32_t at = 0;
    for (const Run& r : out.runs) {
      // A run starts where the last one ended and holds at least one byte. An empty run would
      // leave no letter in the mask, so the masks alone could not show it. An empty line passes
      // with no runs at all.
      EXPECT_EQ(r.begin, at) << line;
      EXPECT_LT(r.begin, r.end) << line;
      mask.append(r.end - r.begin, KindLetter(r.kind));
      at = r.end;
    }
    EXPECT_EQ(at, line.size()) << line;
    result.masks.push_back(mask);
    result.headings.push_back(out.headings);
  }
  result.after = state;
  return result;
}

struct Case {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> masks;
};

// The test library finds this function through the namespace of its argument, so it must stay in
// the namespace of Case. A failing case then shows its sentence instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TodayLexing : public testing::TestWithParam<Case> {};

TEST_P(TodayLexing, GivesEachByteTheKindOfItsToken) {
  const Case& c = GetParam();
  EXPECT_EQ(StyleLines(Syntax::kToday, c.lines, {}).masks, c.masks);
}

// A mask is read letter under byte. The line (*) open is eight c's, because the opener's star
// cannot also serve in a closer. In 1..10 the first dot is no decimal point, as another follows:
// nyynn. Under {$mode objfpc} the comment { a { b } c has two openers and one closer, so it stays
// open until the } of the next line; without the mode it ends at its first }.
INSTANTIATE_TEST_SUITE_P(
    Rules, TodayLexing,
    testing::Values(
        Case{"an apostrophe in a brace comment opens no string",
             {"{ it's } begin", "end"},
             {"ccccccccprrrrr", "rrr"}},
        Case{"an apostrophe in a line comment opens no string",
             {"x; // don't", "begin"},
             {"iypcccccccc", "rrrrr"}},
        Case{"reserved words in a line comment are not bold",
             {"// on in keywords"},
             {"ccccccccccccccccc"}},
        Case{"a doubled apostrophe stays inside the string", {"s := 'it''s';"}, {"ipyypsssssssy"}},
        Case{"a string ends at the line's end, not on the next line",
             {"s := 'open", "begin"},
             {"ipyypsssss", "rrrrr"}},
        Case{
            "character codes are no strings", {"c := #13#$0A + 'x'#9;"}, {"ipyyphhhhhhhpypssshhy"}},
        Case{"a caret before a letter is a symbol and a name", {"p: ^M;"}, {"iypyiy"}},
        Case{"a compiler directive is drawn as a comment",
             {"{$IFDEF X} (*$R+*) {x}"},
             {"ddddddddddpdddddddpccc"}},
        Case{"a brace comment runs on over lines",
             {"x { open", "still } end"},
             {"ipcccccc", "cccccccprrr"}},
        Case{"a parenthesis comment runs on over lines and (*) closes nothing",
             {"(*) open", "*) end"},
             {"cccccccc", "ccprrr"}},
        Case{"a directive left open stays a directive", {"{$IFDEF", "X} x"}, {"ddddddd", "ddpi"}},
        Case{"the reserved words of today",
             {"finalization resourcestring threadvar operator out"},
             {"rrrrrrrrrrrrprrrrrrrrrrrrrrprrrrrrrrrprrrrrrrrprrr"}},
        Case{"Result, Self, True and string as a name",
             {"Result := Self; True; string"},
             {"iiiiiipyypiiiiypiiiiyprrrrrr"}},
        Case{"visibility words are reserved where a section starts",
             {"  strict private", "  protected", "  public X: Integer;", "  Public := 1;"},
             {"pprrrrrrprrrrrrr", "pprrrrrrrrr", "pprrrrrrpiypiiiiiiiy", "ppiiiiiipyypny"}},
        Case{"numbers of every base, and a range",
             {"1..10 1.5e3 $FF %101 &17 &begin"},
             {"nyynnpnnnnnpnnnpnnnnpnnnpiiiiii"}},
        Case{"Delphi's comments do not nest", {"{ a { b } c }"}, {"cccccccccpipy"}},
        Case{"Free Pascal's modes nest comments of one kind, over lines too",
             {"{$mode objfpc} { a { b } c", "} x (* (* *) *) y"},
             {"ddddddddddddddpccccccccccc", "cpipcccccccccccpi"}},
        Case{"{$mode delphi} and a mode switch set it again",
             {"{$MODE DELPHI}{ { } x", "{$modeswitch nestedcomments}{ { } x"},
             {"ddddddddddddddcccccpi", "ddddddddddddddddddddddddddddccccccc"}},
        Case{"an underscore and digits belong to a name", {"my_begin x1do"}, {"iiiiiiiipiiii"}}));

struct HeadingCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::vector<std::uint32_t>> headings;  // per line
};

void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.what; }

class TodayHeadings : public testing::TestWithParam<HeadingCase> {};

TEST_P(TodayHeadings, MarkTheFirstWordOfEachRoutineHeading) {
  const HeadingCase& c = GetParam();
  // Headings are marked only in the implementation part, so the state starts inside it and the
  // rows need not bring the word along.
  LineState implementation;
  implementation.in_implementation = true;
  EXPECT_EQ(StyleLines(Syntax::kToday, c.lines, implementation).headings, c.headings);
}

// An offset points at the heading's first word: two leading blanks give 2, and before a routine
// word CLASS is that first word. The token before decides too, even from an earlier line: after
// THandler = the word procedure makes a type, after a comma an anonymous method. Operator := 1 and
// operator := (A: Integer) differ in what follows the sign, and the parameter list makes the
// second a heading.
INSTANTIATE_TEST_SUITE_P(
    Rules, TodayHeadings,
    testing::Values(
        HeadingCase{"every kind of routine",
                    {"procedure TMain.FormCreate(Sender: TObject);",
                     "  function Twice(X: Integer): Integer;", "constructor TFoo.Create;",
                     "destructor TFoo.Destroy;", "operator + (A, B: TVec) R: TVec;",
                     "operator := (A: Integer) R: TVec;"},
                    {{0}, {2}, {0}, {0}, {0}, {0}}},
        HeadingCase{"a class routine starts at CLASS",
                    {"class procedure TFoo.Bar;", "  class function TFoo.Make: TFoo;",
                     "class operator TVec.Add(A, B: TVec): TVec;"},
                    {{0}, {2}, {0}}},
        HeadingCase{"procedural types and method pointers are no headings",
                    {"TEv = procedure of object;", "TProc = procedure(X: Integer);",
                     "F: function: Integer;", "TRef = reference to procedure;",
                     "THandler =", "  procedure(Sender: TObject) of object;"},
                    {{}, {}, {}, {}, {}, {}}},
        HeadingCase{"anonymous methods are no headings",
                    {"Run(procedure begin end);", "X := function(A: Integer): Integer",
                     "TThread.Queue(nil,", "  procedure", "  begin"},
                    {{}, {}, {}, {}, {}}},
        HeadingCase{"a routine word in a comment or a string is no heading",
                    {"{ hook into the form's window procedure }", "// Procedure params",
                     "S := 'GRANT EXECUTE ON PROCEDURE X';", "(* procedure X; *)"},
                    {{}, {}, {}, {}}},
        HeadingCase{"a heading over several lines is marked on its first",
                    {"procedure TMain.FormClose(Sender: TObject;", "  var Action: TCloseAction);",
                     "procedure", "  Later;"},
                    {{0}, {}, {0}, {}}},
        HeadingCase{"a type declared after = class keeps its methods as headings",
                    {"TFoo = class", "  procedure X;", "  class function Y: Integer;", "end;"},
                    {{}, {2}, {2}, {}}},
        HeadingCase{"Operator as a name is no heading",
                    {"Operator := 1;", "Operator: Integer;", "if Operator = X then"},
                    {{}, {}, {}}}));

TEST(TodayHeadings, ComeOnlyAfterImplementationOutsideComments) {
  // IMPLEMENTATION inside the comment changes nothing, so procedure B stays unmarked; the fourth
  // line opens the part for procedure C.
  const Styled s = StyleLines(
      Syntax::kToday,
      {"procedure A;", "{ implementation }", "procedure B;", "implementation", "procedure C;"}, {});
  EXPECT_EQ(s.headings, (std::vector<std::vector<std::uint32_t>>{{}, {}, {}, {}, {0}}));
  EXPECT_TRUE(s.after.in_implementation);
}

TEST(TodayHeadings, EndWhereAnInterfacePartStartsAgain) {
  // Both branches of {$IFDEF} are read: the interface part of the second branch
  // follows the implementation part of the first.
  const Styled s = StyleLines(Syntax::kToday,
                              {"implementation", "end.", "{$ELSE}", "interface", "procedure A;",
                               "type IFoo = interface", "implementation", "procedure B;"},
                              {});
  // A stays unmarked because INTERFACE closed the part that the first branch had opened. The
  // second IMPLEMENTATION opens it again for B.
  EXPECT_EQ(s.headings, (std::vector<std::vector<std::uint32_t>>{{}, {}, {}, {}, {}, {}, {}, {0}}));
}

TEST(TodayHeadings, EndAtTheFinalEndUnlessABranchOfIfdefFollows) {
  // What follows END. is no code: here a second unit pasted below the first.
  Styled s = StyleLines(Syntax::kToday,
                        {"implementation", "procedure A;", "end.", "unit Second;", "interface",
                         "implementation", "procedure B;"},
                        {});
  // After the final END. even another IMPLEMENTATION starts nothing, so procedure B of the pasted
  // unit gets no mark.
  EXPECT_EQ(s.headings, (std::vector<std::vector<std::uint32_t>>{{}, {0}, {}, {}, {}, {}, {}}));
  EXPECT_TRUE(s.after.ended);
  // {$ENDIF} takes the end back but keeps the implementation part: procedure C is marked without a
  // new IMPLEMENTATION before it.
  s = StyleLines(Syntax::kToday, {"implementation", "end.", "{$ENDIF}", "procedure C;"}, {});
  EXPECT_EQ(s.headings, (std::vector<std::vector<std::uint32_t>>{{}, {}, {}, {0}}));
}

TEST(TodayState, NamesTheCommentLeftOpen) {
  struct Row {
    const char* line;
    OpenComment comment;
    bool directive;
  } rows[] = {
      {"x { a", OpenComment::kBrace, false},    {"x (* a", OpenComment::kParen, false},
      {"{$IFDEF A", OpenComment::kBrace, true}, {"x { a } // {", OpenComment::kNone, false},
      {"'{' x", OpenComment::kNone, false},
  };
  // A directive left open is an open comment as well, so {$IFDEF A sets both fields. A brace
  // inside a line comment or a string opens nothing.
  for (const Row& r : rows) {
    StyledLine out;
    const LineState after = StyleLine(Syntax::kToday, r.line, {}, out);
    EXPECT_EQ(after.comment, r.comment) << r.line;
    EXPECT_EQ(after.directive, r.directive) << r.line;
  }
}

// The state alone, without the runs, is what each line of the styling leaves:
// comments and directives left open, nested comments switched on, the
// implementation part, the final END. and the token a heading looks back at.
TEST(TodayState, ComesAloneAsTheStylingLeavesIt) {
  // The lines form one listing, and the state runs through it to the end. For kToday the objfpc
  // mode turns nesting on, so { open { leaves two levels; the next line closes one, and the line
  // after it closes the other and opens a (* comment. The two empty lines at the end have to pass
  // an open comment on.
  const std::vector<std::string> lines = {
      "unit U; {$mode objfpc}",
      "interface",
      "type TA = interface end;",
      "  TB = class",
      "  strict private",
      "    F: Integer; { open {",
      "    nested } still open",
      "    } closed (* and a paren",
      "    comment *) procedure",
      "    P; class",
      "    function F(const A:",
      "      string = '{'): Boolean; // { not open",
      "  end;",
      "{$IFDEF A",
      "  B}",
      "(*$modeswitch nestedcomments-*)",
      "implementation",
      "procedure",
      "  Q;",
      "begin X := 1.5e3 + $FF + #13 + &17 + %101; end;",
      "operator + (A, B: T) R: T;",
      "end.",
      "{$ENDIF}",
      "procedure Late; { open",
      "",
      "",
  };
  for (const Syntax syntax : {Syntax::kToday, Syntax::kClassic}) {
    LineState styled;
    LineState alone;
    StyledLine out;
    for (const std::string& line : lines) {
      BeginLine(syntax, styled);
      BeginLine(syntax, alone);
      styled = StyleLine(syntax, line, styled, out);
      // alone goes on from its own result and is not reset from styled, so LineStateAfter has to
      // hold through the whole listing. Comparing after each line names the line where the two
      // part.
      alone = LineStateAfter(syntax, line, alone);
      EXPECT_EQ(alone, styled) << line;
    }
  }
}

TEST(TodayRuns, AreOneATokenForTheCrossReference) {
  StyledLine out;
  StyleLine(Syntax::kToday, "X(Y);", {}, out);
  // The closing parenthesis and the semicolon are neighbours of one kind and still stay two runs.
  // A mask would read yy either way, so the runs themselves are compared.
  EXPECT_EQ(out.runs, (std::vector<pascal::Run>{{0, 1, RunKind::kIdentifier},
                                                {1, 2, RunKind::kSymbol},
                                                {2, 3, RunKind::kIdentifier},
                                                {3, 4, RunKind::kSymbol},
                                                {4, 5, RunKind::kSymbol}}));
}

// The classic machine, as its runs show it: a few of its known ways.
TEST(ClassicLexing, KeepsTheCharacterMachine) {
  // In { it's } the apostrophe ends the comment's letters after four bytes and sets the string
  // flag. The flag outlasts the line, so begin on the next one is five k's instead of r's, and
  // in_string is still set at the end. In my_begin the underscore is plain and splits the name, so
  // begin comes out as a reserved word.
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> masks;
    bool in_string_after;
  } rows[] = {
      {"an apostrophe in a comment flips the string flag for the lines after",
       {"{ it's }", "begin"},
       {"ccccpppk", "kkkkk"},
       true},
      {"a comment's closer draws in the font's style, the line start too",
       {"{x} end", "x"},
       {"cckprrr", "k"},
       false},
      {"the underscore ends a word", {"my_begin"}, {"kkprrrrr"}, false},
  };
  for (const Row& r : rows) {
    const Styled s = StyleLines(Syntax::kClassic, r.lines, {});
    EXPECT_EQ(s.masks, r.masks) << r.what;
    EXPECT_EQ(s.after.in_string, r.in_string_after) << r.what;
  }
}

TEST(ClassicHeadings, MarkEveryProcedureWordAfterImplementation) {
  const Styled s = StyleLines(Syntax::kClassic,
                              {"implementation", "TEv = procedure of object;",
                               "function F: Integer;", "procedure A; procedure B;"},
                              {});
  // The procedural type is marked here, at offset 6, and the function is passed over; kToday does
  // the opposite in both. Two headings on one line give two marks, the second at 13, behind the 12
  // bytes of the first and a blank.
  EXPECT_EQ(s.headings, (std::vector<std::vector<std::uint32_t>>{{}, {6}, {}, {0, 13}}));
}

}  // namespace
}  // namespace qpl::pascal
