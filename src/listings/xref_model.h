#pragma once
// The cross-reference of a project: the declarations of its units, each with
// every line where it is used, the names resolved by Pascal's scopes as far as
// the source shows them: a routine's locals and parameters (and those of the
// routines it is nested in), the members of the class of a method and of its
// ancestors in the project, the unit itself, then the interfaces of the units
// of its uses clauses from the last to the first (the implementation part's
// before the interface part's). A name that may mean several declarations
// (overloads, a name inside a with statement) is a use of each, marked
// uncertain; a name no unit of the project declares (the run-time library's) is
// no use at all.

#include <string>
#include <vector>

#include "listings/xref_scan.h"

namespace qpl::xref {

struct Use {
  int unit = 0;  // an index of the units given to Resolve
  int line = 0;
  UseKind kind = UseKind::kOther;
  bool uncertain = false;
  bool operator==(const Use&) const = default;
};

struct Entry {
  std::string name;  // qualified by its class or record: "TMain.FormCreate"
  Kind kind = Kind::kConstant;
  int unit = 0, line = 0;
  // In unit order, then line order; one a line, of the strongest kind met on it
  // (declaration, assignment, call, other), uncertain only when every use of
  // the line is.
  std::vector<Use> uses;
};

struct CrossReference {
  // In alphabetical order of their names, in any letter case; then by unit and line.
  std::vector<Entry> entries;
};

// units[i] is what ScanUnit read of the project's unit i; the project's own
// file may be one of them.
CrossReference Resolve(const std::vector<UnitScan>& units);

// The units' uses of one another, for the unit graph: from, to, whether from
// names to in its implementation part (only), each pair once; a unit named in
// any letter case is the same unit; units outside the project are left out.
struct UnitEdge {
  int from = 0, to = 0;
  bool implementation = false;
  bool operator==(const UnitEdge&) const = default;
};
std::vector<UnitEdge> UnitEdges(const std::vector<UnitScan>& units);

// The unit a name (in any letter case) means among units: by a unit's heading,
// else -1.
int FindUnit(const std::vector<UnitScan>& units, std::string_view name);

}  // namespace qpl::xref
