#pragma once
// The cross-reference's reading of one Pascal unit (or program): what it declares
// at unit level, the units it uses, and every name it mentions, with the scope it
// is mentioned in. Read from the styling step's tokens, as a reader of the source
// reads it: no types are checked and no include file is followed, so a name is
// resolved later (xref_model.h) by the scopes alone.
//
// Names are compared in small letters (Pascal ignores the case of ASCII letters);
// lines count from 1.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qpl::xref {

enum class Kind : std::uint8_t {
  kConstant,
  kType,
  kVariable,
  kRoutine,
  kClass,  // a class, object or interface type
  kRecord,
  kField,
  kMethod,
  kProperty,
};

// The word the cross-reference prints for a kind: "constant", "class", ...
std::string_view KindName(Kind kind);

enum class UseKind : std::uint8_t { kDeclaration, kAssignment, kCall, kOther };

struct Declaration {
  std::string name;  // as declared
  Kind kind = Kind::kConstant;
  int line = 0;
  int owner = -1;  // the class or record (an index of UnitScan::declarations) it belongs to
  bool in_interface = false;
  // A variable's, field's or property's type, a class's ancestor, in small
  // letters; empty when it is not one plain name.
  std::string type;
};

struct UsedUnit {
  std::string name;  // as written
  int line = 0;
  bool implementation = false;  // in the implementation part's uses clause
};

// A routine's scope: its parameters and locals, the routine it is nested in, and
// the class it is a method of. Scope 0 is the unit's own level.
struct Scope {
  int parent = -1;
  std::string owner;  // the class of a method, in small letters; empty: none
  // Locals in small letters, with their type in small letters (empty: not a plain name).
  std::vector<std::pair<std::string, std::string>> locals;
};

// A name the source mentions: one name, or a chain of them joined by dots
// (Main.Caption, TMain.FormCreate), in small letters.
struct Mention {
  // The names in small letters, joined by dots, as a part of UnitScan::chains;
  // empty for a declaration's own name.
  std::uint32_t chain = 0, chain_size = 0;
  int line = 0;
  int scope = 0;
  UseKind kind = UseKind::kOther;  // what the last part's use is
  bool in_with = false;            // inside a with statement: the names may be its object's
  bool address = false;            // after @: a routine named, not called
  int declaration = -1;            // a declaration's own name: its index in UnitScan::declarations
};

struct UnitScan {
  std::string name;  // from its heading, as written; empty when it has none
  bool is_program = false;
  std::vector<UsedUnit> uses;
  std::vector<Declaration> declarations;
  std::vector<Scope> scopes;  // scopes[0]: the unit level
  std::vector<Mention> mentions;
  std::string chains;  // the mentions' chains, one after the other
  std::string_view Chain(const Mention& m) const {
    return std::string_view(chains).substr(m.chain, m.chain_size);
  }
};

// Reads the lines of one unit.
UnitScan ScanUnit(const std::vector<std::string_view>& lines);

// Turns the ASCII capitals of text into small letters and keeps every other
// byte; without a branch, so that a whole unit's text goes a vector at a time.
inline void ToSmallLetters(std::string& text) {
  for (char& c : text)
    c = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26 ? 1 : 0) << 5));
}

}  // namespace qpl::xref
