#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/errors.h"

#include "support/form_fixture.h"
#include "support/styled_lines.h"

namespace qpl::test {
namespace {

// Boxed output goes to the canvas as "text" trace lines inside a frame; otherwise characters go
// through the text channel as "channel" lines. A case that sets one field keeps the default of the
// other.
struct Mode {
  bool boxed = true;
  bool numbered = false;
};

// The renderer's state as a case sets it before its first line.
struct Before {
  // StyleState as a number: 1 means that a comment is still open, as the case starting with "still
  // } end" shows.
  int style = 0;
  bool in_string = false;
  bool in_implementation = false;
  TFontStyles font = 0;  // the canvas font's style left by what was drawn before
};

struct After {
  // In the table, 3 is left when the last line ends in a reserved word. 2 is left when it ends in
  // punctuation or in a plain word that follows some. 0 is left when nothing but plain letters
  // come after the line's start or a closing brace, or when that brace ends the line.
  int style = 0;
  bool in_string = false;
  bool in_implementation = false;
};

// One letter per character drawn on the line: p plain, b bold, i italic, x bold
// italic; upper case when underlined.
char StyleLetter(TFontStyles s) {
  // Strikes none of the four bold and italic pairs: bold with italic is x, bold alone b, italic
  // alone i, neither p.
  char l = (s & fsBold) ? ((s & fsItalic) ? 'x' : 'b') : ((s & fsItalic) ? 'i' : 'p');
  // Underline shifts the letter to upper case, so bold underlined is B and plain underlined P.
  return (s & fsUnderline) ? static_cast<char>(l - 'a' + 'A') : l;
}

// What rendering a few lines drew, line by line.
struct Rendered {
  std::vector<std::string> styles;  // per line, one letter per character drawn
  std::vector<std::string> body;    // the trace lines each line produced
  int boxes = 0;                    // procedure boxes drawn
};

// Renders lines the way a source listing does (page header first, then per line
// BeginSourceLine, the number if asked, RenderLine, AdvanceLine) from the state
// before, and splits the trace by line.
Rendered Render(FormFixture& f, const std::vector<std::string>& lines, Mode mode,
                const Before& before, bool utf8 = false) {
  TForm1& form = *f.form;
  form.CheckBox2.SetChecked(mode.boxed);
  form.CheckBox3.SetChecked(mode.numbered);
  for (const auto& l : lines) form.LineBuffer.Add(l);
  form.listing.State.LineCount = static_cast<int>(lines.size());
  form.listing.State.Utf8Text = utf8;
  form.listing.OpenPrintJob();
  form.listing.PrintPageHeader();
  form.listing.State.Style.style = before.style;
  form.listing.State.Style.in_string = before.in_string;
  form.listing.State.Style.in_implementation = before.in_implementation;
  form.listing.canvas().SetFontStyle(before.font);

  std::vector<std::size_t> ends;  // trace length after each line
  for (form.listing.State.LineIndex = 0;
       form.listing.State.LineIndex < form.listing.State.LineCount;
       ++form.listing.State.LineIndex) {
    form.listing.BeginSourceLine();
    if (mode.numbered) form.listing.PrintLineNumber();
    form.listing.RenderLine();
    form.listing.AdvanceLine();
    ends.push_back(f.printer.lines().size());
  }

  // The body starts after the page header: its footer, and in boxed mode the frame.
  const auto trace = f.printer.lines();
  std::size_t first_body = 0;
  for (std::size_t k = 0; k < trace.size(); ++k)
    if (trace[k].find("[QPL 32bit Version 1.0]") != std::string::npos ||
        trace[k].rfind("rect 300,75,2400,3075", 0) == 0)
      first_body = k + 1;

  Rendered r;
  r.styles.assign(lines.size(), "");
  r.body.assign(lines.size(), "");
  TFontStyles style = 0;
  std::string font_name;
  std::size_t line = 0;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    const std::string& t = trace[k];
    while (line < ends.size() && k >= ends[line]) ++line;
    if (t.rfind("font ", 0) == 0) {
      style = TraceFontStyles(t);
      font_name = TraceText(t);
    }
    if (k < first_body || line >= lines.size()) continue;
    r.body[line] += t + "\n";
    if (t.rfind("rect ", 0) == 0) ++r.boxes;
    const bool boxed_text = t.rfind("text ", 0) == 0 && std::stoi(t.substr(5)) >= BodyLeft;
    const bool channel_text = t.rfind("channel ", 0) == 0 && font_name != "Courier";
    if (boxed_text || channel_text) r.styles[line] += StyleLetter(style);
  }
  return r;
}

// One row of the table. Each string in styles matches the line at the same index, with a letter
// per drawn character. Fields left out mean starting state 0, no flags set, no recorded procedures
// and boxed output without numbers.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> styles;
  Before before{};
  After after{};
  std::vector<std::string> procedures{};
  Mode mode{};
};

// Words are runs of ASCII letters: digits, underscores and bytes from 128 up end them, so "x1do"
// and "my_begin" finish in bold. Apostrophes toggle the string flag even inside a comment. In the
// "don't" case the first one ends the italics after five characters and opens a string, which
// leaves "begin end;" plain. The next closes it, so the quoted "begin" is bold; the one after that
// opens it again, and the one in "it's" closes it for the final "begin".
const Case kCases[] = {
    {.name = "a brace at a line's start opens a comment",
     .lines = {"{ c } x"},
     .styles = {"iiiiipp"},
     .after = {2}},
    {.name = "an opening parenthesis at a line's end opens nothing",
     .lines = {"a := (", "*) b"},
     .styles = {"pppppp", "pppp"},
     .after = {2}},
    {.name = "(* at a line's end opens a comment for the next line",
     .lines = {"x (*", "begin *) y"},
     .styles = {"ppii", "iiiiiiiipp"},
     .after = {2}},
    {.name = "a brace at a line's end opens a comment for the next line",
     .lines = {"x {", "begin }"},
     .styles = {"ppi", "iiiiiii"},
     .after = {0}},
    {.name = "a brace in a character literal opens nothing",
     .lines = {"c := '{';"},
     .styles = {"ppppppppp"},
     .after = {2}},
    {.name = "(* in a character literal opens nothing",
     .lines = {"c := '(*';"},
     .styles = {"pppppppppp"},
     .after = {2}},
    {.name = "a brace inside a string is italic up to the closing brace",
     .lines = {"s := 'a{b}c';"},
     .styles = {"pppppppiiippp"},
     .after = {2}},
    {.name = "a brace inside a string is italic up to the closing apostrophe",
     .lines = {"s := 'a{b';", "x"},
     .styles = {"pppppppiipp", "p"},
     .after = {0}},
    {.name = "a closing brace in a string prints plain",
     .lines = {"s := 'a}b';"},
     .styles = {"ppppppppppp"},
     .after = {2}},
    {.name = "an apostrophe in a comment flips the string parity of later lines",
     .lines = {"{ don't }", "begin end;", "x := 'begin';", "{ it's }", "begin"},
     .styles = {"iiiiipppp", "pppppppppp", "ppppppbbbbbpp", "iiiipppp", "bbbbb"},
     .after = {3}},
    {.name = "a string still open from an earlier line keeps words plain",
     .lines = {"begin 'end"},
     .styles = {"pppppppbbb"},
     .before = {.in_string = true},
     .after = {3, false}},
    {.name = "(*) opens and closes a comment at once",
     .lines = {"(*) begin"},
     .styles = {"iiipbbbbb"},
     .after = {3}},
    {.name = "reserved words in comments and strings are not bold",
     .lines = {"{ begin } 'end' end"},
     .styles = {"iiiiiiiiipppppppbbb"},
     .after = {3}},
    {.name = "the first words of comment continuation lines are classified",
     .lines = {"{ notes", "implementation", "procedure x; }", "procedure Y;"},
     .styles = {"iiiiiii", "iiiiiiiiiiiiii", "iiiiiiiiiiiiii", "bbbbbbbbbppp"},
     .after = {2, false, true},
     .procedures = {"3 - procedure x; }", "4 - procedure Y;"}},
    {.name = "the underscore ends a word",
     .lines = {"my_begin"},
     .styles = {"pppbbbbb"},
     .after = {3}},
    {.name = "a digit inside an identifier starts a new word",
     .lines = {"x1do"},
     .styles = {"ppbb"},
     .after = {3}},
    {.name = "the first letter in state 0 keeps the bold of the line before",
     .lines = {"end", "x;"},
     .styles = {"bbb", "bp"},
     .after = {2}},
    {.name = "the first letter in state 0 keeps the bold of the line before, channel mode",
     .lines = {"end", "x;"},
     .styles = {"bbb", "bp"},
     .after = {2},
     .mode = {.boxed = false}},
    {.name = "the line number clears the style the first letter would keep",
     .lines = {"end", "x;"},
     .styles = {"bbb", "pp"},
     .after = {2},
     .mode = {.numbered = true}},
    {.name = "the first letter in state 0 keeps the style carried in",
     .lines = {"ab"},
     .styles = {"ip"},
     .before = {.font = fsItalic},
     .after = {0}},
    {.name = "a stray closing brace after a reserved word keeps its bold",
     .lines = {"end}x"},
     .styles = {"bbbbp"},
     .after = {0}},
    {.name = "a string right after a reserved word is plain",
     .lines = {"end'x'"},
     .styles = {"bbbppp"},
     .after = {2}},
    {.name = "after a reserved word the first non-letter prints plain",
     .lines = {"begin;end."},
     .styles = {"bbbbbpbbbp"},
     .after = {2}},
    {.name = "reserved words in any case",
     .lines = {"BeGiN End"},
     .styles = {"bbbbbpbbb"},
     .after = {3}},
    {.name = "words outside the table print plain",
     .lines = {"protected finalization"},
     .styles = {"pppppppppppppppppppppp"},
     .after = {2}},
    {.name = "one-letter words and prefixes of reserved words are not reserved",
     .lines = {"d i o beg ends"},
     .styles = {"pppppppppppppp"},
     .after = {2}},
    {.name = "PROCEDURE in the interface part is not recorded",
     .lines = {"procedure A;"},
     .styles = {"bbbbbbbbbppp"},
     .after = {2}},
    {.name = "IMPLEMENTATION starts the recording",
     .lines = {"interface", "procedure A;", "implementation", "procedure B;"},
     .styles = {"bbbbbbbbb", "bbbbbbbbbppp", "bbbbbbbbbbbbbb", "bbbbbbbbbppp"},
     .after = {2, false, true},
     .procedures = {"4 - procedure B;"}},
    {.name = "two PROCEDUREs on a line give two entries",
     .lines = {"type P = procedure; procedure Q;"},
     .styles = {"bbbbpppppbbbbbbbbbppbbbbbbbbbppp"},
     .before = {.in_implementation = true},
     .after = {2, false, true},
     .procedures = {"1 - type P = procedure; procedure Q;",
                    "1 - type P = procedure; procedure Q;"}},
    {.name = "a procedure-typed parameter is recorded",
     .lines = {"  function F(p: procedure): integer;"},
     .styles = {"ppbbbbbbbbppppppbbbbbbbbbppppppppppp"},
     .before = {.in_implementation = true},
     .after = {2, false, true},
     .procedures = {"1 -   function F(p: procedure): integer;"}},
    {.name = "channel mode underlines from PROCEDURE to the line's end",
     .lines = {"x; procedure Y; {c}", "z"},
     .styles = {"pppBBBBBBBBBPPPPIII", "p"},
     .before = {.in_implementation = true},
     .after = {0, false, true},
     .procedures = {"1 - x; procedure Y; {c}"},
     .mode = {.boxed = false}},
    {.name = "channel mode: the first letter in state 0 keeps the underline of the line before",
     .lines = {"procedure Y;", "z"},
     .styles = {"BBBBBBBBBPPP", "P"},
     .before = {.in_implementation = true},
     .after = {0, false, true},
     .procedures = {"1 - procedure Y;"},
     .mode = {.boxed = false}},
    {.name = "channel mode: the line number ends the underline",
     .lines = {"procedure Y;", "z"},
     .styles = {"BBBBBBBBBPPP", "p"},
     .before = {.in_implementation = true},
     .after = {0, false, true},
     .procedures = {"1 - procedure Y;"},
     .mode = {.boxed = false, .numbered = true}},
    {.name = "bytes from 128 up act like punctuation",
     .lines = {"caf\xE9"
               "do \xC0nd"},
     .styles = {"ppppbbpppp"},
     .after = {2}},
    {.name = "a tab is a character like any other",
     .lines = {"\tbegin"},
     .styles = {"pbbbbb"},
     .after = {3}},
    {.name = "a comment still open from the listing before keeps its style",
     .lines = {"still } end"},
     .styles = {"iiiiiiipbbb"},
     .before = {.style = 1},
     .after = {3}},
    {.name = "an empty line draws nothing and keeps the comment open",
     .lines = {"{", "", "}"},
     .styles = {"i", "", "i"},
     .after = {0}},
};

TEST(Renderer, StylesAndStateFollowTheCharacterSteps) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClassicFixture f;
    Rendered r = Render(f, c.lines, c.mode, c.before);
    const ListingState& s = f.form->listing.State;
    EXPECT_EQ(r.styles, c.styles);
    EXPECT_EQ(s.Style.style, c.after.style);
    EXPECT_EQ(s.Style.in_string, c.after.in_string);
    EXPECT_EQ(s.Style.in_implementation, c.after.in_implementation);
    EXPECT_EQ(ListEntries(f.form->ProcedureList), c.procedures);
    // Boxed: every recorded PROCEDURE draws its own box.
    EXPECT_EQ(r.boxes, c.mode.boxed ? static_cast<int>(c.procedures.size()) : 0);
  }
}

TEST(Renderer, EveryReservedWordIsBoldAndOnlyThose) {
  const char* words[] = {"and",         "as",         "asm",     "array",
                         "begin",       "case",       "class",   "const",
                         "constructor", "destructor", "div",     "do",
                         "downto",      "else",       "end",     "except",
                         "exports",     "file",       "finally", "for",
                         "function",    "goto",       "if",      "implementation",
                         "in",          "inherited",  "inline",  "initialization",
                         "interface",   "is",         "label",   "library",
                         "mod",         "nil",        "not",     "object",
                         "of",          "or",         "packed",  "procedure",
                         "program",     "property",   "raise",   "record",
                         "repeat",      "set",        "shl",     "shr",
                         "string",      "then",       "to",      "try",
                         "type",        "unit",       "until",   "uses",
                         "var",         "while",      "with",    "xor",
                         "private",     "public",     "on",      "published"};
  ASSERT_EQ(std::size(words), 64u);
  const char* plain[] = {"protected", "finalization",   "ends",     "beginx",   "implementations",
                         "x",         "resourcestring", "operator", "abstract", "virtual",
                         "override"};
  std::string line, styles;
  auto add = [&](const std::string& w, char style) {
    line += w + " ";
    styles += std::string(w.size(), style) + "p";
  };
  for (const char* w : words) add(w, 'b');
  for (const char* w : plain) add(w, 'p');
  ClassicFixture f;
  Rendered r = Render(f, {line}, {}, {});
  EXPECT_EQ(r.styles, std::vector<std::string>{styles});
}

// The trace lines of one kind, in order.
std::vector<std::string> Only(const std::string& body, const char* prefix) {
  // Splitting at line feeds works because the trace writes control characters as escapes; a drawn
  // tab appears as \x09.
  std::vector<std::string> out;
  std::istringstream in(body);
  std::string l;
  while (std::getline(in, l))
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

TEST(Renderer, PenAdvanceSumsTheWidthsInTheFontEachCharacterLeft) {
  // Bold characters are 21 units wide, plain and italic ones 20. A character in
  // state 0 is drawn in the style it inherits but measured plain.
  ClassicFixture f;
  Rendered r = Render(f, {"begin x", "x;", "a\tb", "{c}d"}, {}, {});
  EXPECT_EQ(Only(r.body[0], "text "),
            (std::vector<std::string>{"text 325,94 \"b\"", "text 346,94 \"e\"", "text 367,94 \"g\"",
                                      "text 388,94 \"i\"", "text 409,94 \"n\"", "text 430,94 \" \"",
                                      "text 450,94 \"x\""}));
  EXPECT_EQ(Only(r.body[1], "text "),
            (std::vector<std::string>{"text 325,146 \"x\"", "text 345,146 \";\""}));
  EXPECT_EQ(Only(r.body[2], "text "),
            (std::vector<std::string>{"text 325,198 \"a\"", "text 345,198 \"\\x09\"",
                                      "text 485,198 \"b\""}));
  EXPECT_EQ(Only(r.body[3], "text "),
            (std::vector<std::string>{"text 325,250 \"{\"", "text 345,250 \"c\"",
                                      "text 365,250 \"}\"", "text 385,250 \"d\""}));
  EXPECT_EQ(f.form->listing.State.PenAdvance, 80);
}

TEST(Renderer, BoxedTabsMoveToTheNextStopOfEightAverageWidthsFromTheLeftEdge) {
  // The recording canvas's average width is 20: a stop every 160 units from 325.
  struct Case {
    const char* what;
    std::string line;
    int x_after_tab;  // where the character after the last tab is drawn
  } cases[] = {
      {"a tab at the start", "\tx", 485},
      {"a tab after some text", "ab\tx", 485},
      {"a tab just before a stop goes to it", "abcdefg\tx", 485},
      {"a tab at a stop goes to the next", "abcdefgh\tx", 645},
      {"two tabs", "a\t\tx", 645},
      {"operands in columns", "\tmov\teax,1", 645},
      {"a tab in a comment", "{ a\tb }", 485},
  };
  for (pascal::Syntax syntax : {pascal::Syntax::kToday, pascal::Syntax::kClassic}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (syntax == pascal::Syntax::kClassic ? ", classic" : ""));
      FormFixture f;
      f.form->Syntax = syntax;
      Rendered r = Render(f, {c.line}, {}, {});
      const std::vector<std::string> texts = Only(r.body[0], "text ");
      const std::string after = c.line.substr(c.line.rfind('\t') + 1, 1);
      const std::string expected = "text " + std::to_string(c.x_after_tab) + ",94 \"" + after;
      EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.rfind(expected, 0) == 0; }),
                texts.end())
          << testing::PrintToString(texts);
      // The classic machine draws every character, the tabs too (as blanks).
      if (syntax == pascal::Syntax::kClassic) {
        EXPECT_EQ(texts.size(), c.line.size());
      }
    }
  }
}

TEST(Renderer, AProcedureBoxSpansItsLineWithTheTabsAtTheirStops) {
  // procedure is 9 bold characters of 21 (189), the tab goes to the stop at 320,
  // then X and ; follow: plain (20 each) as drawn, bold (21) as the classic box
  // measures the whole line in the font of its moment.
  struct Case {
    pascal::Syntax syntax;
    const char* rect;
  } cases[] = {
      {pascal::Syntax::kToday, "rect 320,141,690,198"},
      {pascal::Syntax::kClassic, "rect 320,141,682,198"},
  };
  for (const Case& c : cases) {
    FormFixture f;
    f.form->Syntax = c.syntax;
    Rendered r = Render(f, {"implementation", "procedure\tX;"}, {}, {});
    const std::vector<std::string> rects = Only(r.body[1], "rect ");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], c.rect);
  }
}

TEST(Renderer, TheProcedureBoxSpansTheLineInTheFontOfItsFirstLetter) {
  struct BoxCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> last_line_trace;  // rects and texts of the last line
  } cases[] = {
      {"bold: 12 characters of 21 units",
       {"procedure X;"},
       {"rect 320,89,572,146", "text 325,94 \"p\""}},
      {"italic in a comment: 13 characters of 20 units, one line lower",
       {"{", "procedure x }"},
       {"rect 320,141,580,198", "text 325,146 \"p\""}},
      {"the second box is drawn over the first part of the line",
       {"type P = procedure; procedure Q;"},
       {"text 325,94 \"t\"", "text 346,94 \"y\"", "text 367,94 \"p\"", "text 388,94 \"e\"",
        "text 409,94 \" \"", "text 429,94 \"P\"", "text 449,94 \" \"", "text 469,94 \"=\"",
        "text 489,94 \" \"", "rect 320,89,992,146", "text 509,94 \"p\""}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClassicFixture f;
    Rendered r = Render(f, c.lines, {}, {.in_implementation = true});
    std::vector<std::string> drawn;
    std::istringstream in(r.body.back());
    std::string l;
    while (std::getline(in, l) && drawn.size() < c.last_line_trace.size())
      if (l.rfind("rect ", 0) == 0 || l.rfind("text ", 0) == 0) drawn.push_back(l);
    EXPECT_EQ(drawn, c.last_line_trace);
  }
  // The second PROCEDURE of the line boxes the whole line again.
  ClassicFixture f;
  Rendered r = Render(f, {"type P = procedure; procedure Q;"}, {}, {.in_implementation = true});
  EXPECT_EQ(Only(r.body[0], "rect "),
            (std::vector<std::string>{"rect 320,89,992,146", "rect 320,89,992,146"}));
  EXPECT_FALSE(f.form->listing.State.ProcedureLine);
}

TEST(Renderer, ChannelModeFlushesEachCharacterAndEndsEveryLine) {
  ClassicFixture f;
  Rendered r = Render(f, {"ab", "", "c"}, {.boxed = false}, {});
  // Two blank lines of 42 units precede the body; a drawn line is 44 high, an
  // empty one 42.
  EXPECT_EQ(Only(r.body[0], "channel "),
            (std::vector<std::string>{"channel 0,84 \"a\"", "channel 20,84 \"b\""}));
  EXPECT_TRUE(r.body[1].empty());
  EXPECT_EQ(Only(r.body[2], "channel "), (std::vector<std::string>{"channel 0,170 \"c\""}));
  EXPECT_EQ(f.form->listing.PrinterText.Y(), 214);
}

TEST(Renderer, AChannelFailureReachesTheCaller) {
  ClassicFixture f;
  f.form->CheckBox2.SetChecked(false);
  f.form->LineBuffer.Add("x");
  f.form->listing.State.LineIndex = 0;
  // No job open: the channel refuses the write.
  EXPECT_THROW(f.form->listing.RenderLine(), EInOutError);
}

TEST(Renderer, Utf8SequencesAreDrawnWholeAndStylesStayByteWise) {
  // "café" then "do": the two bytes of é are non-letters, so "do" is a word of
  // its own and bold, as in a Windows-1252 file.
  const std::string line =
      "caf\xC3\xA9"
      "do \xE2\x82\xAC"
      "begin";
  for (bool boxed : {true, false}) {
    SCOPED_TRACE(boxed ? "boxed" : "channel");
    ClassicFixture f;
    Rendered r = Render(f, {line}, {.boxed = boxed}, {}, /*utf8=*/true);
    EXPECT_EQ(r.styles, std::vector<std::string>{"ppppbbppbbbbb"});
    if (boxed) {
      EXPECT_EQ(
          Only(r.body[0], "text "),
          (std::vector<std::string>{
              "text 325,94 \"c\"", "text 345,94 \"a\"", "text 365,94 \"f\"",
              "text 385,94 \"\\xC3\\xA9\"", "text 405,94 \"d\"", "text 426,94 \"o\"",
              "text 447,94 \" \"", "text 467,94 \"\\xE2\\x82\\xAC\"", "text 487,94 \"b\"",
              "text 508,94 \"e\"", "text 529,94 \"g\"", "text 550,94 \"i\"", "text 571,94 \"n\""}));
      EXPECT_EQ(f.form->listing.State.PenAdvance, 267);
    } else {
      auto runs = Only(r.body[0], "channel ");
      ASSERT_EQ(runs.size(), 13u);
      EXPECT_EQ(runs[3], "channel 60,84 \"\\xC3\\xA9\"");
      EXPECT_EQ(runs[7], "channel 142,84 \"\\xE2\\x82\\xAC\"");
    }
  }
}

TEST(Renderer, Utf8ProcedureBoxCountsCharacters) {
  ClassicFixture f;
  Rendered r = Render(f, {"procedure \xC3\xA9t\xC3\xA9;"}, {}, {.in_implementation = true}, true);
  // 14 characters in bold.
  EXPECT_EQ(Only(r.body[0], "rect "), std::vector<std::string>{"rect 320,89,614,146"});
}

TEST(Renderer, EveryByteOfAUtf8LineIsDrawnExactlyOnceWhateverItHolds) {
  // Lines cut at the read limit or mixed from other files may hold broken
  // sequences: each byte still reaches the canvas once, in order.
  std::vector<std::string> lines = {
      "ok \xC3\xA9",           "\xA9 lone continuation",    "cut at the end \xE2\x82",  "\xC3",
      "\xF0\x9F\x98\x80 four", "\xC3\xA9\xA9 one too many", "\xE2\x82\xAC\xE2\x82\xAC",
  };
  unsigned seed = 12345;
  for (int n = 0; n < 200; ++n) {
    std::string l;
    for (int k = 0; k < 12; ++k) {
      seed = seed * 1103515245u + 12345u;
      l += static_cast<char>((seed >> 16) & 0xFF ? (seed >> 16) & 0xFF : ' ');
    }
    lines.push_back(l);
  }
  for (bool boxed : {true, false}) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(testing::PrintToString(line));
      ClassicFixture f;
      Rendered r = Render(f, {line}, {.boxed = boxed}, {}, /*utf8=*/true);
      std::string drawn;
      for (const auto& t : Only(r.body[0], boxed ? "text " : "channel ")) drawn += TraceText(t);
      // The channel does not draw its control characters.
      std::string expected;
      for (char c : line)
        if (boxed || (c != '\t' && c != '\f' && c != '\r' && c != '\n')) expected += c;
      EXPECT_EQ(drawn, expected);
      EXPECT_GE(f.form->listing.State.Style.style, 0);
      EXPECT_LE(f.form->listing.State.Style.style, 3);
    }
  }
}

TEST(Renderer, Windows1252BytesAreDrawnOneByOne) {
  ClassicFixture f;
  Rendered r = Render(f, {"\xC3\xA9"}, {}, {});
  EXPECT_EQ(Only(r.body[0], "text "),
            (std::vector<std::string>{"text 325,94 \"\\xC3\"", "text 345,94 \"\\xA9\""}));
}

// Today's syntax draws the runs of one style that follow each other at once. A
// heading's box starts 5 units before
// its first word and is drawn before the line's text, so it covers nothing that
// stands before the word; a procedural type gets none.
TEST(TodaysRenderer, BoxesAHeadingFromItsFirstWord) {
  FormFixture f;
  Rendered r =
      Render(f, {"TEv = procedure of object;", "  procedure TMain.X;", "end; procedure Y;"}, {},
             {.in_implementation = true});
  EXPECT_EQ(r.boxes, 2);
  EXPECT_EQ(
      Only(r.body[0], "text "),
      (std::vector<std::string>{"text 325,94 \"TEv = \"", "text 445,94 \"procedure\"",
                                "text 634,94 \" \"", "text 654,94 \"of\"", "text 696,94 \" \"",
                                "text 716,94 \"object\"", "text 842,94 \";\""}));
  // Two blanks of 20, then the bold word: the box from 5 before it to 5 after the line.
  EXPECT_EQ(Only(r.body[1], "rect ").front(), "rect 360,141,739,198");
  EXPECT_EQ(r.body[1].find("rect "), 0u);
  EXPECT_NE(r.body[1].find("text 365,146 \"procedure\""), std::string::npos);
  // "end; " stays outside the box: bold end of 63, then ";" and a blank.
  EXPECT_EQ(Only(r.body[2], "rect ").front(), "rect 423,193,682,250");
  EXPECT_NE(r.body[2].find("text 325,198 \"end\""), std::string::npos);
  EXPECT_EQ(r.styles, (std::vector<std::string>{"pbpbpbp", "pbp", "bpbp"}));
}

// The runs of one style that follow each other are drawn as one text, which
// goes on where the one before it ends as the canvas measures that one, also
// when the canvas kerns a pair and its characters' widths do not add up.
TEST(TodaysRenderer, RunsOfOneStyleAreDrawnAsOneTextWhereTheTextBeforeEnds) {
  // " WAVE(" and " AV: Byte);" are 3 units narrower when kerned.
  struct Case {
    int kerning;
    std::vector<std::string> texts;
    const char* rect;
  } cases[] = {
      {0,
       {"text 325,94 \"procedure\"", "text 514,94 \" WAVE(\"", "text 634,94 \"var\"",
        "text 697,94 \" AV: Byte);\""},
       "rect 320,89,922,146"},
      {-3,
       {"text 325,94 \"procedure\"", "text 514,94 \" WAVE(\"", "text 631,94 \"var\"",
        "text 694,94 \" AV: Byte);\""},
       "rect 320,89,916,146"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kerning);
    FormFixture f;
    f.printer.canvas().kerning = c.kerning;
    Rendered r = Render(f, {"procedure WAVE(var AV: Byte);"}, {}, {.in_implementation = true});
    EXPECT_EQ(Only(r.body[0], "text "), c.texts);
    EXPECT_EQ(Only(r.body[0], "rect "), std::vector<std::string>{c.rect});
  }
}

TEST(TodaysRenderer, UnderlinesAHeadingFromItsFirstWordInChannelMode) {
  FormFixture f;
  Rendered r = Render(f, {"  class function F: Integer; // it's"}, {.boxed = false},
                      {.in_implementation = true});
  // Blank, then class, blank, function, ... underlined; the comment italic.
  EXPECT_EQ(r.styles, (std::vector<std::string>{"pBPBPPPPPPPI"}));
  EXPECT_EQ(ListEntries(f.form->ProcedureList),
            (std::vector<std::string>{"1 -   class function F: Integer; // it's"}));
}

}  // namespace
}  // namespace qpl::test
