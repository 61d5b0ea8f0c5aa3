// The cross-reference's reading of a project, on a project whose uses are known
// by construction (support/xref_fixture.h).

#include "listings/xref_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/xref_fixture.h"

namespace qpl::xref {
namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // At the last line end is npos, and npos + 1 wraps to 0. Without this break remove_prefix
    // would take nothing away and the loop would push the same line without end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A unit's place in the returned vector is its number: the unit fields of entries, uses and edges
// are indexes into it. The fixture's order is kept, and the unit graph test below counts on that
// order.
std::vector<UnitScan> ScanFixture() {
  std::vector<UnitScan> units;
  for (const test::XrefFixtureFile& f : test::kXrefProject)
    units.push_back(ScanUnit(Lines(f.text)));
  return units;
}

// "Demo:11a Main:42c? ..." for the uses of an entry.
std::string UsesText(const std::vector<UnitScan>& units, const Entry& e) {
  // The uses are written in the order the entry holds them, so a comparison with an expected text
  // checks their order as well as their content. Units must be the same vector that went to
  // Resolve, or the indexes would name the wrong units.
  std::string out;
  for (const Use& use : e.uses) {
    if (!out.empty()) out += ' ';
    out += units[static_cast<std::size_t>(use.unit)].name + ":" + std::to_string(use.line);
    switch (use.kind) {
      case UseKind::kDeclaration:
        out += 'd';
        break;
      case UseKind::kAssignment:
        out += 'a';
        break;
      case UseKind::kCall:
        out += 'c';
        break;
      // A plain mention gets no letter. "Tools:26" in the Limit row is such a use, beside
      // "Tools:6d" for its declaration.
      case UseKind::kOther:
        break;
    }
    // The mark follows the kind's letter, so a call that may mean another declaration reads
    // "Main:35c?". Both Add overloads list that one call, each with the mark.
    if (use.uncertain) out += '?';
  }
  return out;
}

// Each entry becomes one line of text, "name kind unit:line | uses", and the whole list is
// compared at once. A missing entry, an extra one, a use given to the wrong entry and a changed
// order all make the test fail.
TEST(CrossReference, ResolvesTheFixturesNamesByTheirScopes) {
  const std::vector<UnitScan> units = ScanFixture();
  const CrossReference xref = Resolve(units);
  std::vector<std::string> got;
  for (const Entry& e : xref.entries)
    got.push_back(e.name + " " + std::string(KindName(e.kind)) + " " +
                  units[static_cast<std::size_t>(e.unit)].name + ":" + std::to_string(e.line) +
                  " | " + UsesText(units, e));
  const std::vector<std::string> expected = {
      // Overloads: the call cannot tell them apart, each body is its own heading's.
      "Add routine Tools:11 | Main:35c? Tools:11d Tools:19d",
      "Add routine Tools:12 | Main:35c? Tools:12d Tools:24d",
      // Through the unit's name in the program, and by the uses clause (TOOLS).
      "Counter variable Tools:9 | Demo:11a Main:43a Tools:9d",
      // From a unit used only in the implementation part.
      "Helper routine Util:5 | Main:45c Util:5d Util:11d",
      // Util does not use Tools: its Limit is another unit's, not listed.
      "Limit constant Tools:6 | Tools:6d Tools:26",
      "MainForm variable Main:21 | Main:21d Main:30",
      // Inside a method the class's Refresh hides the global one.
      "Refresh routine Main:18 | Main:18d Main:28d",
      "TMain class Main:9 | Main:9d Main:21 Main:33 Main:38",
      "TMain.Count property Main:15 | Main:15d",
      "TMain.FCount field Main:11 | Main:11d Main:15 Main:35a",
      "TMain.FormCreate method Main:14 | Main:14d Main:38d",
      // MainForm: TMain gives MainForm.Refresh its class.
      "TMain.Refresh method Main:13 | Main:13d Main:30c Main:33d Main:42c",
  };
  EXPECT_EQ(got, expected);
}

// What one name means in small units, a row per rule of the scopes.
TEST(CrossReference, ScopesOfSmallUnits) {
  struct Case {
    const char* what;
    std::vector<const char*> units;
    // A row looks at one entry only. Where a rule decides between two declarations, two rows share
    // the same sources: with "uses B, C" the first expects the assignment at V C:1, the second
    // expects V B:1 to keep nothing but its own declaration.
    const char* entry;  // "Name unit:line"
    // In the format of UsesText. The declaration itself counts as a use, so a name that nothing
    // else refers to still has its "d" item.
    const char* uses;
  } cases[] = {
      {"a local hides the unit's variable",
       {"unit A; interface var X: Integer; implementation\n"
        "procedure P; var X: Integer; begin X := 1; end;\nend.\n"},
       "X A:1",
       "A:1d"},
      {"a parameter hides it too",
       {"unit A; interface var X: Integer; procedure P(X: Integer); implementation\n"
        "procedure P(X: Integer); begin X := 1; end;\nend.\n"},
       "X A:1",
       "A:1d"},
      {"a name inside with may be its object's",
       {"unit A; interface var X: Integer; implementation\n"
        "procedure P; begin with Q do X := 1; X := 2; end;\nend.\n"},
       "X A:1",
       "A:1d A:2a"},
      {"with on its own line",
       {"unit A; interface var X: Integer; implementation\n"
        "procedure P; begin with Q do begin\nX := 1;\nend;\nX := 2; end;\nend.\n"},
       "X A:1",
       "A:1d A:3a? A:5a"},
      {"the last unit of the uses clause wins",
       {"unit A; interface uses B, C; implementation\nbegin V := 1; end.\n",
        "unit B; interface var V: Integer; implementation end.\n",
        "unit C; interface var V: Integer; implementation end.\n"},
       "V C:1",
       "A:2a C:1d"},
      {"so the first one does not",
       {"unit A; interface uses B, C; implementation\nbegin V := 1; end.\n",
        "unit B; interface var V: Integer; implementation end.\n",
        "unit C; interface var V: Integer; implementation end.\n"},
       "V B:1",
       "B:1d"},
      {"an implementation name is not seen from another unit",
       {"unit A; interface uses B; implementation\nbegin V := 1; end.\n",
        "unit B; interface implementation var V: Integer; end.\n"},
       "V B:1",
       "B:1d"},
      {"a member of an ancestor in the project",
       {"unit A; interface type\nTBase = class procedure Go; end;\n"
        "TChild = class(TBase) procedure Run; end;\nimplementation\n"
        "procedure TBase.Go; begin end;\nprocedure TChild.Run; begin Go; Self.Go; end;\nend.\n"},
       "TBase.Go A:2",
       "A:2d A:5d A:6c"},
      {"a field of a record variable, an enumeration's value",
       {"unit A; interface type\nTKind = (kOne, kTwo);\nTRec = record Kind: TKind; end;\n"
        "var R: TRec; implementation\nbegin R.Kind := kTwo; end.\n"},
       "TRec.Kind A:3",
       "A:3d A:5a"},
      {"an enumeration's value is a constant",
       {"unit A; interface type\nTKind = (kOne, kTwo);\nTRec = record Kind: TKind; end;\n"
        "var R: TRec; implementation\nbegin R.Kind := kTwo; end.\n"},
       "kTwo A:2",
       "A:2d A:5"},
      {"a name after a call's result is nobody's",
       {"unit A; interface var X: Integer; function F: TObject; implementation\n"
        "function F: TObject; begin Result := nil; F.X := 1; end;\nend.\n"},
       "X A:1",
       "A:1d"},
      {"a class's nested record ends at its own end",
       {"unit A; interface type\nTOuter = class\ntype TInner = record\nX: Integer;\nend;\n"
        "public\nprocedure Run;\nend;\nimplementation\nprocedure TOuter.Run; begin end;\nend.\n"},
       "TOuter.Run A:7",
       "A:7d A:10d"},
      {"a procedural type does not end the type section",
       {"unit A; interface type\nTProc = procedure(S: string; out B: Boolean);\n"
        "TMap = class\nfunction Compare(K: Pointer): Integer;\nend;\nimplementation\n"
        "function TMap.Compare(K: Pointer): Integer; begin Result := 0; end;\nend.\n"},
       "TMap.Compare A:4",
       "A:4d A:7d"},
      {"public after a method opens the public part",
       {"unit A; interface type\nT = class\nprotected\nprocedure Add(S: string);\n"
        "public\nconstructor Create;\nend;\nimplementation\nend.\n"},
       "T.Create A:6",
       "A:6d"},
      {"a name declared twice at a unit's level: a use may mean either",
       {"unit A; interface\nvar V: Integer;\nvar V: Integer;\nimplementation\n"
        "begin V := 1; end.\n"},
       "V A:3",
       "A:3d A:5a?"},
      {"of two classes of one name, the first declared is the type",
       {"unit A; interface type\nT = class procedure Go; end;\nT = class procedure Go; end;\n"
        "var O: T;\nimplementation\nbegin O.Go; end.\n"},
       "T.Go A:2",
       "A:2d A:6c"},
      {"so the second one's member is not used",
       {"unit A; interface type\nT = class procedure Go; end;\nT = class procedure Go; end;\n"
        "var O: T;\nimplementation\nbegin O.Go; end.\n"},
       "T.Go A:3",
       "A:3d"},
      {"a routine named after @ is not called",
       {"unit A; interface procedure P; implementation\n"
        "procedure P; begin end;\nbegin Q(@P); P; end.\n"},
       "P A:1",
       "A:1d A:2d A:3c"},
  };
  for (const Case& c : cases) {
    // All rows end in the same EXPECT_EQ, so the trace is what tells which rule failed.
    SCOPED_TRACE(c.what);
    std::vector<UnitScan> units;
    for (const char* text : c.units) units.push_back(ScanUnit(Lines(text)));
    const CrossReference xref = Resolve(units);
    // Keeps an entry that was not found apart from one found with other uses. No row expects this
    // text, so a missing entry fails.
    std::string found = "(no entry)";
    // The key joins name, unit and line, with the name's letter case as declared. The search runs
    // through to the end, so the key of a row should fit a single entry.
    for (const Entry& e : xref.entries)
      if (e.name + " " + units[static_cast<std::size_t>(e.unit)].name + ":" +
              std::to_string(e.line) ==
          c.entry)
        found = UsesText(units, e);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    EXPECT_EQ(found, c.uses);
  }
}

// A variable, constant or field of a procedural type is one name: the
// FUNCTION or PROCEDURE of its type starts no routine, and the declarations
// after it are read as before.
TEST(CrossReference, ProceduralTypesOfVariablesDeclareNoRoutine) {
  struct Case {
    const char* what;
    const char* unit;
    const char* declarations;  // "name kind line", by a blank and a comma
  } cases[] = {
      {"variables of the unit",
       "unit A; interface var\nF: function: Integer;\nG: procedure;\n"
       "H: function(X: Integer): Integer; stdcall;\nK: Integer;\nimplementation end.\n",
       "F variable 2, G variable 3, H variable 4, K variable 5"},
      {"a method pointer and a reference",
       "unit A; interface var\nE: function: Boolean of object;\n"
       "R: reference to function: Integer;\nK: Integer;\nimplementation end.\n",
       "E variable 2, R variable 3, K variable 4"},
      {"a typed constant",
       "unit A; interface const\nC: function: Integer = nil;\nD = 1;\nimplementation end.\n",
       "C constant 2, D constant 3"},
      {"fields of a record",
       "unit A; interface type\nTR = record\nF: function: Integer;\nX: Integer;\nend;\n"
       "implementation end.\n",
       "TR record 2, F field 3, X field 4"},
      {"a routine's local",
       "unit A; interface implementation\nprocedure P;\nvar F: function: Integer;\n"
       "begin end;\nvar K: Integer;\nend.\n",
       "P routine 2, K variable 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scan alone is checked, without Resolve: its declarations would show a routine made up
    // from a type directly. They are listed in the order the scan holds them, and one too many
    // fails the row.
    const UnitScan scan = ScanUnit(Lines(c.unit));
    std::string found;
    for (const Declaration& d : scan.declarations) {
      if (!found.empty()) found += ", ";
      found += d.name + " " + std::string(KindName(d.kind)) + " " + std::to_string(d.line);
    }
    EXPECT_EQ(found, c.declarations);
  }
}

// The entries are in the order of their names in small letters, byte by byte;
// the same name by unit, then line. Names that share their first eight bytes,
// that are the start of another or that differ only in letter case are where
// an order taken from part of a name goes wrong.
TEST(CrossReference, EntriesInTheOrderOfTheirNamesInSmallLetters) {
  // The small letters matter for more than equal names. '_' has the code 95, between 'Z' (90) and
  // 'a' (97), so abcdefgh_9 comes before AbcdefghA here but would come after it if capitals were
  // compared. Digits are below the letters, which puts A1 before AB.
  struct Case {
    const char* what;
    std::vector<const char*> units;
    const char* names;  // "Name unit:line", by a comma and a blank
  } cases[] = {
      {"names longer than eight bytes that share the first eight",
       {"unit A; interface var\nAbcdefghZ, Abcdefgh, AbcdefghA: Integer;\n"
        "abcdefgh_9: Integer;\nimplementation end.\n"},
       "Abcdefgh A:2, abcdefgh_9 A:3, AbcdefghA A:2, AbcdefghZ A:2"},
      {"a short name before the longer ones it starts",
       {"unit A; interface var\nABCD, AB, ABC, A1, B: Integer;\nimplementation end.\n"},
       "A1 A:2, AB A:2, ABC A:2, ABCD A:2, B A:2"},
      {"letter case, then unit and line",
       {"unit A; interface var\nvalue: Integer;\nimplementation end.\n",
        "unit B; interface var\nVALUE: Integer;\nimplementation var\nValue2: Integer;\n"
        "Value: Integer;\nend.\n"},
       "value A:2, VALUE B:2, Value B:5, Value2 B:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UnitScan> units;
    for (const char* text : c.units) units.push_back(ScanUnit(Lines(text)));
    const CrossReference x = Resolve(units);
    std::string found;
    for (const Entry& e : x.entries) {
      if (!found.empty()) found += ", ";
      // The name is printed as its declaration spells it, so "value", "VALUE" and "Value" can be
      // told apart in the expected text although they sort as equal.
      found += e.name + " " + units[static_cast<std::size_t>(e.unit)].name + ":" +
               std::to_string(e.line);
    }
    EXPECT_EQ(found, c.names);
  }
}

// An edge holds the index of the using unit, that of the used one and a flag. The flag is true for
// 1 to 3, Main's use of Util, which stands in the implementation part only. Main and Tools use
// each other, and both directions stay as edges of their own: {1, 2, false} and {2, 1, true}.
TEST(UnitGraph, OneEdgePerPairOfUnitsWhateverTheLetterCase) {
  const std::vector<UnitScan> units = ScanFixture();
  // Demo 0, Main 1, Tools 2, Util 3; Forms, Classes and SysUtils are not the project's.
  const std::vector<UnitEdge> expected = {{0, 1, false}, {0, 2, false}, {0, 3, false},
                                          {1, 2, false}, {1, 3, true},  {2, 1, true}};
  // The vectors are compared element by element, so the edges must also come sorted by the using
  // unit, then by the used one.
  EXPECT_EQ(UnitEdges(units), expected);
  // The lookup ignores letter case and returns the index in units, here 2 for Tools. A unit that
  // the project only names in a uses clause has no index and gives -1.
  EXPECT_EQ(FindUnit(units, "TOOLS"), 2);
  EXPECT_EQ(FindUnit(units, "Forms"), -1);
}

}  // namespace
}  // namespace qpl::xref
