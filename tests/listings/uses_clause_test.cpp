/*
 * Checks what ReadUnitClause extracts from Pascal source text: the units named in the first clause
 * that opens with the given keyword, each with its optional path and the line of its name. One
 * table sets well-formed programs and packages beside broken ones, and a single loop compares each
 * result with the expected list. Broken input is not an error here: the units completed before the
 * reader stops are still expected back.
 */
#include "listings/uses_clause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpl {

// GoogleTest calls this to show a unit when a comparison fails. It is found by argument-dependent
// lookup, so it has to stay in the namespace of ClauseUnit, outside the unnamed one below. The
// line is not printed: two units that differ only there look alike in the message.
void PrintTo(const ClauseUnit& u, std::ostream* os) {
  *os << u.name;
  if (u.path) *os << " in '" << *u.path << "'";
}

namespace {

using Units = std::vector<ClauseUnit>;

ClauseUnit Bare(const char* name, int line = 0) { return {name, std::nullopt, line}; }
ClauseUnit In(const char* name, const char* path, int line = 0) {
  return {name, std::string(path), line};
}

TEST(ReadUnitClause, ReadsTheClauseAsPascalReadsIt) {
  struct Case {
    const char* what;
    const char* keyword;
    std::string source;
    // A unit counts once it is complete: "uses A, B in C;" gives only A, as B's path is missing,
    // while "uses A, B implementation;" gives both.
    Units units;
  } cases[] = {
      {"names over several lines with comments and directives of every kind",
       "uses",
       "program P;\n{$mode objfpc}{$H+}\nuses\n"
       "  {$IFDEF UNIX}cthreads,{$ENDIF}\n"
       "  Interfaces, // this includes the LCL widgetset\n"
       "  Forms, (* the forms *) unit1 { main },\n"
       "  {$IFDEF WINDOWS}WinTools{$ELSE}UnixTools{$ENDIF},\n"
       "  Tools in '..\\lib\\Tools.pas' {ToolForm},\n"
       "  Vcl.Dialogs\n  ;\nbegin\n  Application.Run;\nend.\n",
       {Bare("cthreads", 3), Bare("Interfaces", 4), Bare("Forms", 5), Bare("unit1", 5),
        Bare("WinTools", 6), Bare("UnixTools", 6), In("Tools", "..\\lib\\Tools.pas", 7),
        Bare("Vcl.Dialogs", 8)}},
      {"the keyword in any case; IN in any case; quotes doubled inside a path",
       "uses",
       "PROGRAM P; USES A IN 'it''s.pas', b;",
       {In("A", "it's.pas"), Bare("b")}},
      {"the keyword inside comments and texts is not the clause",
       "uses",
       "program P; { uses Old; } // uses Older;\n"
       "const S = 'uses Oldest;'; (* uses *) uses New;",
       {Bare("New", 1)}},
      {"the first clause only", "uses", "program P; uses A; uses B;", {Bare("A")}},
      {"a package's contains clause, past its requires clause",
       "contains",
       "package Pkg;\n{$R *.res}\nrequires\n  rtl,\n  vcl;\ncontains\n"
       "  PkgMain in 'PkgMain.pas',\n  PkgExtra in 'sub\\PkgExtra.pas';\nend.\n",
       {In("PkgMain", "PkgMain.pas", 6), In("PkgExtra", "sub\\PkgExtra.pas", 7)}},
      {"no clause at all", "uses", "program P;\nbegin\nend.\n", {}},
      {"an empty source", "uses", "", {}},
      {"no ';': the clause stops at what is not a name",
       "uses",
       "program P;\nuses A, B\nbegin\nend.\n",
       {Bare("A", 1), Bare("B", 1)}},
      {"the clause runs to the end of the source",
       "uses",
       "uses A,\n  B",
       {Bare("A"), Bare("B", 1)}},
      {"a comment that never closes ends the source", "uses", "uses A, { B, C;", {Bare("A")}},
      {"a directive that never closes", "uses", "uses A, {$IFDEF X B;", {Bare("A")}},
      {"a path that does not close on its line", "uses", "uses A, B in 'B.pas,\n C;", {Bare("A")}},
      {"in without a path", "uses", "uses A, B in C;", {Bare("A")}},
      {"a word after a name that is not in",
       "uses",
       "uses A, B implementation;",
       {Bare("A"), Bare("B")}},
      {"a word that opens what follows a clause is no name",
       "uses",
       "uses A {$I more.inc} begin end.",
       {Bare("A")}},
      {"a stray comma", "uses", "uses A,, B;", {Bare("A")}},
      {"a name that is no identifier", "uses", "uses 1A, B;", {}},
      {"an empty path is kept for the walk to pass over", "uses", "uses A in '';", {In("A", "")}},
      {"a dot that ends a name is no part of it", "uses", "uses A.;", {Bare("A")}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadUnitClause(c.source, c.keyword), c.units) << c.what;
}

}  // namespace
}  // namespace qpl
