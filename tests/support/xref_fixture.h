/*
 * Holds a small Object Pascal project as compile-time text, one program and three units, so that
 * it can be read without any file on disk. Each array entry pairs a file name with that file's
 * whole source, and the sources refer to one another by unit and identifier, so the four entries
 * make sense only together. The number after each literal is the line's place in its own Pascal
 * file and starts again at 1 with each entry. Adding or removing a line moves every later line of
 * that entry, so the numbers after it, and whatever relies on them, must move too.
 */
#pragma once
// A project whose uses are known by construction, for the cross-reference and
// the unit graph: a global routine and a method of one name, overloaded
// routines, a unit named in two letter cases, a unit used only by an
// implementation part, a cycle (Main uses Tools, whose implementation uses
// Main), and names of units outside the project (TStringList, Sleep).

#include <string_view>

namespace qpl::test {

// A plain aggregate, filled in the order name, text by the braces of the array below; swapping the
// members would swap the two strings without a compile error, as both have the same type. The
// pointers refer to string literals, which live as long as the program, so nothing is owned or
// freed and a copy stays valid.
struct XrefFixtureFile {
  // A bare file name with no folder. For the units it is spelled as in the quoted paths of
  // Demo.dpr's uses clause, and its stem equals the name in the unit heading: 'Main.pas' goes with
  // "unit Main;". Renaming an entry means changing both of those too.
  const char* name;
  // The compiler joins the adjacent literals into one null-terminated string, so a line ends only
  // where "\n" is written, with no carriage return. Leaving one "\n" out would merge two Pascal
  // lines and make every later line number one too high.
  const char* text;
};

inline constexpr XrefFixtureFile kXrefProject[] = {
    {"Demo.dpr",
     "program Demo;\n"                     // 1
     "\n"                                  // 2
     "uses\n"                              // 3
     "  Forms,\n"                          // 4
     "  Main in 'Main.pas' {MainForm},\n"  // 5
     "  Tools in 'Tools.pas',\n"           // 6
     "  Util in 'Util.pas';\n"             // 7
     "\n"                                  // 8
     "begin\n"                             // 9
     "  Application.Initialize;\n"         // 10
     "  Tools.Counter := 1;\n"             // 11
     "  Application.Run;\n"                // 12
     "end.\n"},                            // 13
    {"Main.pas",
     "unit Main;\n"                                             // 1
     "\n"                                                       // 2
     "interface\n"                                              // 3
     "\n"                                                       // 4
     "uses\n"                                                   // 5
     "  Classes, TOOLS;\n"                                      // 6
     "\n"                                                       // 7
     "type\n"                                                   // 8
     "  TMain = class(TObject)\n"                               // 9
     "  private\n"                                              // 10
     "    FCount: Integer;\n"                                   // 11
     "  public\n"                                               // 12
     "    procedure Refresh;\n"                                 // 13
     "    procedure FormCreate(Sender: TObject);\n"             // 14
     "    property Count: Integer read FCount write FCount;\n"  // 15
     "  end;\n"                                                 // 16
     "\n"                                                       // 17
     "procedure Refresh;\n"                                     // 18
     "\n"                                                       // 19
     "var\n"                                                    // 20
     "  MainForm: TMain;\n"                                     // 21
     "\n"                                                       // 22
     "implementation\n"                                         // 23
     "\n"                                                       // 24
     "uses\n"                                                   // 25
     "  util;\n"                                                // 26
     "\n"                                                       // 27
     "procedure Refresh;\n"                                     // 28
     "begin\n"                                                  // 29
     "  MainForm.Refresh;\n"                                    // 30
     "end;\n"                                                   // 31
     "\n"                                                       // 32
     "procedure TMain.Refresh;\n"                               // 33
     "begin\n"                                                  // 34
     "  FCount := Add(FCount, 1);\n"                            // 35
     "end;\n"                                                   // 36
     "\n"                                                       // 37
     "procedure TMain.FormCreate(Sender: TObject);\n"           // 38
     "var\n"                                                    // 39
     "  List: TStringList;\n"                                   // 40
     "begin\n"                                                  // 41
     "  Refresh;\n"                                             // 42
     "  Counter := Counter + 1;\n"                              // 43
     "  List := TStringList.Create;\n"                          // 44
     "  Helper;\n"                                              // 45
     "end;\n"                                                   // 46
     "\n"                                                       // 47
     "end.\n"},                                                 // 48
    {"Tools.pas",
     "unit Tools;\n"                                      // 1
     "\n"                                                 // 2
     "interface\n"                                        // 3
     "\n"                                                 // 4
     "const\n"                                            // 5
     "  Limit = 10;\n"                                    // 6
     "\n"                                                 // 7
     "var\n"                                              // 8
     "  Counter: Integer;\n"                              // 9
     "\n"                                                 // 10
     "function Add(A, B: Integer): Integer; overload;\n"  // 11
     "function Add(A, B: Double): Double; overload;\n"    // 12
     "\n"                                                 // 13
     "implementation\n"                                   // 14
     "\n"                                                 // 15
     "uses\n"                                             // 16
     "  Main;\n"                                          // 17
     "\n"                                                 // 18
     "function Add(A, B: Integer): Integer;\n"            // 19
     "begin\n"                                            // 20
     "  Result := A + B;\n"                               // 21
     "end;\n"                                             // 22
     "\n"                                                 // 23
     "function Add(A, B: Double): Double;\n"              // 24
     "begin\n"                                            // 25
     "  Result := A + B + Limit;\n"                       // 26
     "end;\n"                                             // 27
     "\n"                                                 // 28
     "end.\n"},                                           // 29
    {"Util.pas",
     "unit Util;\n"         // 1
     "\n"                   // 2
     "interface\n"          // 3
     "\n"                   // 4
     "procedure Helper;\n"  // 5
     "\n"                   // 6
     "implementation\n"     // 7
     "\n"                   // 8
     "uses SysUtils;\n"     // 9
     "\n"                   // 10
     "procedure Helper;\n"  // 11
     "begin\n"              // 12
     "  Sleep(Limit);\n"    // 13
     "end;\n"               // 14
     "\n"                   // 15
     "end.\n"},             // 16
};

}  // namespace qpl::test
