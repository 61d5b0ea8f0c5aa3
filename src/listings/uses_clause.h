#pragma once
// The unit names of a Lazarus program's uses clause or a package's contains
// clause, read as a Pascal reader reads them rather than line by line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpl {

// One name of the clause: the unit's name as written (dotted names whole), for
// `name in 'path'` the quoted path as written, doubled quotes made single, and
// the line the name stands on (from 0, counting LF line ends).
struct ClauseUnit {
  std::string name;
  std::optional<std::string> path;
  int line = 0;
  bool operator==(const ClauseUnit&) const = default;
};

// The names of the first clause that keyword (USES, CONTAINS; any case) opens in
// source, in order. Comments ({ }, (* *), //) and compiler directives are passed
// over wherever they stand, so both branches of an {$IFDEF} count. The clause
// ends at its ";", at the end of the source, or at the first thing that is not a
// name, "in 'path'" or a comma, keeping the names before it. One pass over the
// source: no input makes it loop or backtrack.
std::vector<ClauseUnit> ReadUnitClause(std::string_view source, std::string_view keyword);

// The comment a line of a project ends inside, carried to the next line.
enum class OpenComment { kNone, kBrace, kParenStar };

// The unit file a line of a project names, one line at a time: the text between
// the quotes after the first IN (any case) that stands as a word outside
// comments and strings and is followed, after blanks, by a quoted name, exactly
// as written (possibly empty). nullopt when the line has none. comment is the
// comment open at the line's start, and is left as the one open at its end.
std::optional<std::string_view> ProjectLineUnit(std::string_view line, OpenComment& comment);

}  // namespace qpl
