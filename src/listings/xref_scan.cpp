// The cross-reference's scan of one unit: a reader of Pascal that walks the
// styling step's tokens, knows the sections of a unit, its declaration blocks,
// the members of its classes and records and the scopes of its routines, and
// notes every name it meets. It never fails: what it does not understand it
// passes over to the next semicolon.

#include "listings/xref_scan.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "engine/pascal_style.h"

namespace qpl::xref {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kConstant:
      return "constant";
    case Kind::kType:
      return "type";
    case Kind::kVariable:
      return "variable";
    case Kind::kRoutine:
      return "routine";
    case Kind::kClass:
      return "class";
    case Kind::kRecord:
      return "record";
    case Kind::kField:
      return "field";
    case Kind::kMethod:
      return "method";
    case Kind::kProperty:
      return "property";
  }
  return "";
}

namespace {

using pascal::RunKind;

struct Token {
  std::uint32_t begin = 0, size = 0;
  int line = 0;
  RunKind kind = RunKind::kPlain;
};

bool IsWordToken(RunKind k) { return k == RunKind::kIdentifier || k == RunKind::kReserved; }

// Words that follow a routine heading's semicolon and belong to it. Not PUBLIC,
// which also opens a class's public part.
constexpr std::string_view kRoutineDirectives[] = {
    "abstract", "assembler",    "cdecl",          "deprecated",       "dispid",
    "dynamic",  "experimental", "export",         "external",         "far",
    "final",    "forward",      "inline",         "interrupt",        "local",
    "message",  "near",         "nostackframe",   "overload",         "override",
    "pascal",   "platform",     "register",       "reintroduce",      "safecall",
    "static",   "stdcall",      "unimplemented",  "varargs",          "virtual",
    "winapi",   "library",      "mwpascal",       "compilerproc",     "rtlproc",
    "iocheck",  "hardfloat",    "ms_abi_default", "sysv_abi_default", "vectorcall",
    "noreturn", "softfloat",    "weakexternal",   "enumerator",
};

// Words of a property declaration and of the parts of a class, never names.
constexpr std::string_view kNonNames[] = {
    "read",     "write",     "default",   "nodefault", "stored",    "index",    "implements",
    "name",     "private",   "protected", "public",    "published", "strict",   "automated",
    "readonly", "writeonly", "dispid",    "helper",    "sealed",    "abstract",
};

// Whether two tokens are the same. The words and symbols compared are short:
// byte by byte, after their sizes, rather than through a call.
bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return false;
  return true;
}

bool OneOf(std::string_view w, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [w](std::string_view x) { return Same(w, x); });
}

template <std::size_t N>
bool InList(std::string_view w, const std::string_view (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list),
                     [w](std::string_view x) { return Same(w, x); });
}

class Reader {
 public:
  explicit Reader(const std::vector<std::string_view>& lines) {
    pascal::LineState state;
    pascal::StyledLine styled;
    std::size_t size = 0;
    for (const std::string_view line : lines) size += line.size() + 1;
    text_.reserve(size);
    // About a token in five characters of Pascal, a mention in eight tokens.
    tokens_.reserve(size / 5);
    out_.mentions.reserve(size / 40);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::string_view line = lines[n];
      state = pascal::StyleLine(pascal::Syntax::kToday, line, state, styled);
      const auto base = static_cast<std::uint32_t>(text_.size());
      text_ += line;
      text_ += '\n';
      for (const pascal::Run& r : styled.runs) {
        if (r.kind == RunKind::kPlain || r.kind == RunKind::kComment ||
            r.kind == RunKind::kDirective)
          continue;
        std::uint32_t begin = base + r.begin;
        std::uint32_t size = r.end - r.begin;
        // &begin is the name begin.
        if (r.kind == RunKind::kIdentifier && line[r.begin] == '&') ++begin, --size;
        tokens_.push_back(Token{begin, size, static_cast<int>(n) + 1, r.kind});
      }
    }
    low_ = text_;
    ToSmallLetters(low_);
    out_.scopes.push_back(Scope{});
  }

  UnitScan Run() {
    while (!AtEnd()) TopLevel();
    return std::move(out_);
  }

 private:
  // Tokens.
  bool AtEnd() const { return i_ >= tokens_.size(); }
  std::string_view Low(std::size_t k) const {
    if (k >= tokens_.size()) return {};
    return std::string_view(low_).substr(tokens_[k].begin, tokens_[k].size);
  }
  std::string_view Orig(std::size_t k) const {
    return std::string_view(text_).substr(tokens_[k].begin, tokens_[k].size);
  }
  std::string_view Cur() const { return Low(i_); }
  std::string_view Next(std::size_t ahead = 1) const { return Low(i_ + ahead); }
  int Line(std::size_t k) const {
    return k < tokens_.size() ? tokens_[k].line : (tokens_.empty() ? 0 : tokens_.back().line);
  }
  bool IsWord(std::size_t k) const { return k < tokens_.size() && IsWordToken(tokens_[k].kind); }
  bool IsName(std::size_t k) const {
    return k < tokens_.size() && tokens_[k].kind == RunKind::kIdentifier;
  }
  bool Is(std::string_view w) const { return Same(Cur(), w); }
  // The words the scan acts on are reserved words: a name is none of them.
  bool IsReserved(std::size_t k) const {
    return k < tokens_.size() && tokens_[k].kind == RunKind::kReserved;
  }

  // Past the next semicolon outside brackets, noting the names on the way.
  // Stops before a word that starts a section (begin, type, procedure, ...)
  // unless within is set: the tail of a procedural type holds PROCEDURE itself,
  // as does a variable's or a field's type after its colon (F: function: Integer).
  void SkipStatementTail(int scope, bool within = false) {
    int depth = 0;
    while (!AtEnd()) {
      const std::string_view t = Cur();
      if (depth == 0 && Same(t, ";")) {
        ++i_;
        return;
      }
      if (Same(t, "(") || Same(t, "[")) ++depth;
      if ((Same(t, ")") || Same(t, "]")) && depth > 0) --depth;
      if (depth == 0 && !within && IsReserved(i_) && IsProceduralType(i_)) within = true;
      if (depth == 0 && !within && IsReserved(i_) && IsSectionWord(t)) return;
      if (IsName(i_))
        MentionAt(scope, false);
      else
        ++i_;
    }
  }

  // Whether the PROCEDURE or FUNCTION at k is a type: right after a colon, or
  // after REFERENCE TO.
  bool IsProceduralType(std::size_t k) const {
    if (k == 0 || !OneOf(Low(k), {"procedure", "function"})) return false;
    const std::string_view before = Low(k - 1);
    return before == ":" || (before == "to" && k >= 2 && Low(k - 2) == "reference");
  }

  static bool IsSectionWord(std::string_view t) {
    return OneOf(t, {"implementation", "initialization", "finalization", "begin", "interface",
                     "const", "type", "var", "threadvar", "resourcestring", "procedure", "function",
                     "constructor", "destructor", "uses", "end"});
  }

  void TopLevel() {
    const std::string_view t = Cur();
    // Names and symbols are most tokens here: of them only package, contains
    // and requires start anything; the other words that do are reserved.
    if (!IsReserved(i_) && !(IsName(i_) && OneOf(t, {"package", "contains", "requires"}))) {
      if (IsName(i_) && block_ != Block::kNone)
        Declare();
      else
        ++i_;
      return;
    }
    if (OneOf(t, {"unit", "program", "library", "package"})) {
      out_.is_program = t != "unit";
      ++i_;
      std::string name;
      while (IsWord(i_)) {
        name += Orig(i_);
        ++i_;
        if (Cur() != ".") break;
        name += '.';
        ++i_;
      }
      out_.name = name;
      SkipStatementTail(0);
    } else if (t == "interface") {
      ++i_;
      interface_ = true;
    } else if (t == "implementation") {
      ++i_;
      interface_ = false;
      implementation_ = true;
    } else if (t == "uses" || t == "contains" || t == "requires") {
      ++i_;
      UsesClause();
    } else if (OneOf(t, {"const", "resourcestring"})) {
      ++i_;
      block_ = Block::kConst;
    } else if (t == "type") {
      ++i_;
      block_ = Block::kType;
    } else if (OneOf(t, {"var", "threadvar"})) {
      ++i_;
      block_ = Block::kVar;
    } else if (IsRoutineStart()) {
      block_ = Block::kNone;
      Routine(0);
    } else if (OneOf(t, {"begin", "initialization", "finalization"})) {
      block_ = Block::kNone;
      ++i_;
      Statements(0, 1);
    } else if (IsName(i_) && block_ != Block::kNone) {
      Declare();
    } else {
      ++i_;
    }
  }

  bool IsRoutineStart() const {
    if (!IsReserved(i_)) return false;
    const std::string_view t = Cur();
    if (OneOf(t, {"procedure", "function", "constructor", "destructor", "operator"})) return true;
    return t == "class" &&
           OneOf(Next(), {"procedure", "function", "constructor", "destructor", "operator"});
  }

  void UsesClause() {
    while (!AtEnd() && !Is(";")) {
      if (IsWord(i_)) {
        const int line = Line(i_);
        std::string name(Orig(i_++));
        while (Is(".") && IsWord(i_ + 1)) {
          name += '.';
          name += Orig(i_ + 1);
          i_ += 2;
        }
        out_.uses.push_back(UsedUnit{name, line, implementation_});
        if (Is("in")) i_ += 2;  // in 'path'
      } else {
        ++i_;
      }
    }
    if (!AtEnd()) ++i_;
  }

  int AddDeclaration(std::size_t token, Kind kind, int owner, std::string type = {}) {
    out_.declarations.push_back(Declaration{std::string(Orig(token)), kind, Line(token), owner,
                                            interface_, std::move(type)});
    const int index = static_cast<int>(out_.declarations.size()) - 1;
    if (kind == Kind::kRoutine && interface_)
      interface_routines_[Lowered(Orig(token))].push_back(index);
    // The declaration itself, as the first use of its line.
    Mention m;
    m.line = Line(token);
    m.kind = UseKind::kDeclaration;
    m.declaration = index;
    out_.mentions.push_back(std::move(m));
    return index;
  }

  static std::string Lowered(std::string_view s) {
    std::string out(s);
    ToSmallLetters(out);
    return out;
  }

  // One declaration of a const, type or var block at unit level.
  void Declare() {
    if (block_ == Block::kConst) {
      const std::size_t name = i_++;
      AddDeclaration(name, Kind::kConstant, -1);
      SkipStatementTail(0);
    } else if (block_ == Block::kType) {
      TypeDeclaration();
    } else {
      VarDeclaration(0, -1, Kind::kVariable);
    }
  }

  // Names, a colon, a type, up to the semicolon; at unit level (owner -1 and
  // scope 0) or as fields of owner, or the locals of scope.
  void VarDeclaration(int scope, int owner, Kind kind) {
    std::vector<std::size_t> names;
    while (IsName(i_)) {
      names.push_back(i_++);
      if (!Is(",")) break;
      ++i_;
    }
    if (!Is(":")) {
      if (names.empty()) ++i_;
      SkipStatementTail(scope);
      return;
    }
    ++i_;
    std::string type;
    if (IsName(i_) && (Next() == ";" || Next() == "=" || Next() == ")" || Next() == "end"))
      type = std::string(Cur());
    for (std::size_t n : names) {
      if (owner >= 0 || scope == 0)
        AddDeclaration(n, kind, owner, type);
      else
        out_.scopes[static_cast<std::size_t>(scope)].locals.emplace_back(std::string(Low(n)), type);
    }
    if (Is("record") || (Is("packed") && Next() == "record")) {
      // An inline record: its fields are no unit-level names.
      i_ += Is("packed") ? 2 : 1;
      SkipToEnd(scope);
      if (Is(";")) ++i_;
      return;
    }
    SkipStatementTail(scope);
  }

  // Past the END that closes a record or class body already opened.
  void SkipToEnd(int scope) {
    int depth = 1;
    while (!AtEnd() && depth > 0) {
      if (OpensBody(i_)) ++depth;
      if (Cur() == "end") --depth;
      if (IsName(i_))
        MentionAt(scope, false);
      else
        ++i_;
    }
  }

  // Whether the token at k opens a body that END closes: a record, or a class,
  // object or interface type after "=" (not class of, not a forward class;,
  // not class procedure).
  bool OpensBody(std::size_t k) const {
    const std::string_view t = Low(k);
    if (t == "record") return true;
    if (t != "class" && t != "object" && t != "interface" && t != "dispinterface") return false;
    const std::string_view before = k > 0 ? Low(k - 1) : std::string_view();
    const std::string_view after = Low(k + 1);
    return (before == "=" || before == "packed") && after != "of" && after != ";";
  }

  void TypeDeclaration() {
    const std::size_t name = i_++;
    if (Is("<")) {  // generic parameters
      while (!AtEnd() && !Is(">")) ++i_;
      if (!AtEnd()) ++i_;
    }
    if (!Is("=")) {
      SkipStatementTail(0);
      return;
    }
    ++i_;
    if (Is("type")) ++i_;  // a distinct type
    if (Is("packed")) ++i_;
    const std::string_view t = Cur();
    if ((t == "class" || t == "object" || t == "interface" || t == "dispinterface") &&
        Next() != "of" && Next() != ";") {
      ++i_;
      while (OneOf(Cur(), {"sealed", "abstract"})) ++i_;
      if (Is("helper")) {
        i_ += 1;
        if (Is("for")) i_ += 2;
      }
      std::string ancestor;
      if (Is("(")) {
        ++i_;
        if (IsName(i_)) ancestor = std::string(Cur());
        while (!AtEnd() && !Is(")")) {
          if (IsName(i_))
            MentionAt(0, false);
          else
            ++i_;
        }
        if (!AtEnd()) ++i_;
      }
      const int owner = AddDeclaration(name, Kind::kClass, -1, ancestor);
      if (Is(";")) {  // TFoo = class(TBar);
        ++i_;
        return;
      }
      if (Is("[")) {  // an interface's GUID
        while (!AtEnd() && !Is("]")) ++i_;
        if (!AtEnd()) ++i_;
      }
      Members(owner);
      return;
    }
    if (t == "record") {
      ++i_;
      const int owner = AddDeclaration(name, Kind::kRecord, -1);
      Members(owner);
      return;
    }
    AddDeclaration(name, Kind::kType, -1);
    if (OneOf(t, {"procedure", "function", "reference"})) {  // a procedural type
      SkipStatementTail(0, true);
      return;
    }
    if (t == "(") {  // an enumeration: its values are constants
      ++i_;
      while (!AtEnd() && !Is(")")) {
        if (IsName(i_)) {
          AddDeclaration(i_++, Kind::kConstant, -1);
          if (Is("=")) {
            while (!AtEnd() && !Is(",") && !Is(")")) ++i_;
          }
        } else {
          ++i_;
        }
      }
      if (!AtEnd()) ++i_;
    }
    SkipStatementTail(0);
  }

  // The members of a class or record, up to its END.
  void Members(int owner) {
    const int scope = static_cast<int>(out_.scopes.size());
    out_.scopes.push_back(
        Scope{0, Lowered(out_.declarations[static_cast<std::size_t>(owner)].name), {}});
    Kind field_kind = Kind::kField;
    while (!AtEnd()) {
      const std::string_view t = Cur();
      if (t == "end") {
        ++i_;
        break;
      }
      if (!IsName(i_ + 1) && Next() != ":" && Next() != "," && InList(t, kNonNames)) {
        ++i_;
        continue;
      }
      if (OneOf(t, {"private", "protected", "public", "published", "strict", "automated"})) {
        ++i_;
        continue;
      }
      if (t == "case") {  // a variant part: its fields are fields of the record
        ++i_;
        if (IsName(i_) && Next() == ":") {
          AddDeclaration(i_, Kind::kField, owner);
          i_ += 2;
        }
        while (!AtEnd() && !Is("of")) ++i_;
        if (!AtEnd()) ++i_;
        continue;
      }
      if (t == "var" || (t == "class" && Next() == "var")) {
        i_ += t == "class" ? 2 : 1;
        field_kind = Kind::kField;
        continue;
      }
      if (t == "const" || t == "type") {
        // Nested constants and types: passed over to the next section.
        ++i_;
        while (!AtEnd() && !IsMemberStart()) {
          // A nested record or class: past its END, not the outer one's.
          if (IsName(i_) && Next() == "=") {
            std::size_t k = i_ + 2;
            if (Low(k) == "packed") ++k;
            if (OpensBody(k)) {
              i_ = k + 1;
              SkipToEnd(scope);
              if (Is(";")) ++i_;
              continue;
            }
          }
          const std::size_t before = i_;
          SkipStatementTail(scope);
          if (i_ == before) ++i_;  // a section word of its own: const, type
        }
        continue;
      }
      if (IsRoutineStart()) {
        MethodHeading(owner, scope);
        continue;
      }
      if (t == "property" || (t == "class" && Next() == "property")) {
        i_ += t == "class" ? 2 : 1;
        Property(owner, scope);
        continue;
      }
      if (IsName(i_) && (Next() == ":" || Next() == ",")) {
        VarDeclaration(scope, owner, field_kind);
        continue;
      }
      if (t == "(" || t == ")" || t == ";") {  // a variant's parentheses
        ++i_;
        continue;
      }
      ++i_;
    }
  }

  bool IsMemberStart() const {
    const std::string_view t = Cur();
    return t == "end" || t == "var" || t == "property" || IsRoutineStart() ||
           OneOf(t, {"private", "protected", "public", "published", "strict", "automated"});
  }

  void Property(int owner, int scope) {
    if (!IsName(i_)) return;
    std::size_t name = i_++;
    if (Is("[")) {
      while (!AtEnd() && !Is("]")) ++i_;
      if (!AtEnd()) ++i_;
    }
    std::string type;
    if (Is(":") && IsName(i_ + 1)) type = std::string(Next());
    AddDeclaration(name, Kind::kProperty, owner, type);
    // read FName write SetName: names of the class.
    int depth = 0;
    while (!AtEnd()) {
      const std::string_view t = Cur();
      if (t == ";" && depth == 0) {
        ++i_;
        break;
      }
      if (t == "(" || t == "[") ++depth;
      if ((t == ")" || t == "]") && depth > 0) --depth;
      if (IsName(i_) && !InList(t, kNonNames))
        MentionAt(scope, false);
      else
        ++i_;
    }
    if (Is("default") && Next() == ";") i_ += 2;
  }

  // A routine heading: its name (maybe Class.Name), its parameters into scope,
  // its result type, its semicolon and directives. Returns the name's tokens.
  std::vector<std::size_t> Heading(int scope) {
    if (Is("class")) ++i_;
    ++i_;  // procedure, function, ...
    std::vector<std::size_t> name;
    while (IsWord(i_) || (name.empty() && tokens_.size() > i_ &&
                          tokens_[i_].kind == RunKind::kSymbol && Cur() != "(" && Cur() != ";")) {
      name.push_back(i_++);
      if (Is("<")) {  // generic method
        while (!AtEnd() && !Is(">")) ++i_;
        if (!AtEnd()) ++i_;
      }
      if (!Is(".")) break;
      ++i_;
    }
    if (Is("(")) {
      ++i_;
      Parameters(scope);
    }
    if (Is(":")) {
      ++i_;
      while (!AtEnd() && !Is(";")) {
        if (IsName(i_))
          MentionAt(scope, false);
        else
          ++i_;
      }
    }
    if (Is(";")) ++i_;
    Directives();
    return name;
  }

  void Directives() {
    for (;;) {
      if (!InList(Cur(), kRoutineDirectives)) return;
      while (!AtEnd() && !Is(";")) ++i_;
      if (!AtEnd()) ++i_;
    }
  }

  void Parameters(int scope) {
    std::vector<std::size_t> names;
    int depth = 1;
    bool in_type = false;
    while (!AtEnd() && depth > 0) {
      const std::string_view t = Cur();
      if (t == "(") ++depth;
      if (t == ")") --depth;
      if (depth == 0) {
        ++i_;
        break;
      }
      if (t == ";") {
        in_type = false;
        ++i_;
        continue;
      }
      if (t == ":" || t == "=") {
        in_type = true;
        std::string type;
        if (t == ":" && IsName(i_ + 1) && (Next(2) == ";" || Next(2) == ")"))
          type = std::string(Next());
        for (std::size_t n : names)
          if (scope > 0)
            out_.scopes[static_cast<std::size_t>(scope)].locals.emplace_back(std::string(Low(n)),
                                                                             type);
        names.clear();
        ++i_;
        continue;
      }
      if (!in_type && IsName(i_) && !OneOf(t, {"const", "var", "out", "constref"})) {
        names.push_back(i_++);
        continue;
      }
      if (in_type && IsName(i_))
        MentionAt(scope, false);
      else
        ++i_;
    }
    for (std::size_t n : names)  // untyped: var X
      if (scope > 0)
        out_.scopes[static_cast<std::size_t>(scope)].locals.emplace_back(std::string(Low(n)), "");
  }

  void MethodHeading(int owner, int class_scope) {
    const int scope = NewScope(class_scope, "");
    const std::vector<std::size_t> name = Heading(scope);
    if (!name.empty()) AddDeclaration(name.back(), Kind::kMethod, owner);
  }

  int NewScope(int parent, std::string owner) {
    out_.scopes.push_back(Scope{parent, std::move(owner), {}});
    return static_cast<int>(out_.scopes.size()) - 1;
  }

  // A routine at unit level or nested in parent_scope: heading, local
  // declarations, nested routines, body.
  void Routine(int parent_scope) {
    const bool is_operator = Cur() == "operator" || Next() == "operator";
    const std::size_t at = i_;
    const int scope = NewScope(parent_scope, "");
    const std::vector<std::size_t> name = Heading(scope);
    if (name.empty()) return;
    Scope& s = out_.scopes[static_cast<std::size_t>(scope)];
    if (Low(at) == "function" || Low(at + 1) == "function" || is_operator)
      s.locals.emplace_back("result", "");
    const bool unit_level = parent_scope == 0;
    if (name.size() >= 2) {
      // Class.Method: the method's heading in the implementation part.
      s.owner = std::string(Low(name[name.size() - 2]));
      Mention m;
      for (std::size_t n : name) Chain(m, Low(n));
      m.line = Line(name.back());
      m.kind = UseKind::kDeclaration;
      out_.mentions.push_back(std::move(m));
    } else if (unit_level) {
      // The body of a routine the interface declares: of overloads, the n-th
      // body is taken to be the n-th heading's, as units are written.
      const int declared =
          implementation_ ? InterfaceRoutine(Low(name[0]), bodies_[std::string(Low(name[0]))]++)
                          : -1;
      if (declared >= 0) {
        Mention m;
        Chain(m, Low(name[0]));
        m.line = Line(name[0]);
        m.kind = UseKind::kDeclaration;
        m.declaration = declared;
        out_.mentions.push_back(std::move(m));
      } else {
        AddDeclaration(name[0], Kind::kRoutine, -1);
      }
    } else {
      out_.scopes[static_cast<std::size_t>(parent_scope)].locals.emplace_back(
          std::string(Low(name[0])), "");
    }
    if (interface_) return;  // a heading only
    if (LastDirectiveHadNoBody()) return;
    // Local declarations and nested routines, up to the body.
    while (!AtEnd()) {
      const std::string_view t = Cur();
      if (t == "begin" || t == "asm") {
        ++i_;
        if (t == "asm")
          SkipAsm();
        else
          Statements(scope, 1);
        if (Is(";")) ++i_;
        return;
      }
      if (IsRoutineStart()) {
        Routine(scope);
        continue;
      }
      if (OneOf(t, {"var", "const", "type", "label", "threadvar", "resourcestring"})) {
        ++i_;
        LocalBlock(scope, t == "type");
        continue;
      }
      if (OneOf(t, {"implementation", "initialization", "finalization", "end"})) return;
      ++i_;
    }
  }

  bool LastDirectiveHadNoBody() const {
    // Scan back over the heading's directives for forward or external.
    for (std::size_t k = i_; k > 0 && k + 16 > i_; --k) {
      const std::string_view t = Low(k - 1);
      if (t == "forward" || t == "external") return true;
      if (t == "procedure" || t == "function" || t == "constructor" || t == "destructor") break;
    }
    return false;
  }

  void LocalBlock(int scope, bool types) {
    Scope* s = &out_.scopes[static_cast<std::size_t>(scope)];
    while (!AtEnd() && IsName(i_)) {
      if (types || Next() == "=") {
        s->locals.emplace_back(std::string(Cur()), "");
        ++i_;
        SkipStatementTail(scope);
      } else if (Next() == ":" || Next() == ",") {
        VarDeclaration(scope, -1, Kind::kVariable);
      } else {
        SkipStatementTail(scope);
      }
      s = &out_.scopes[static_cast<std::size_t>(scope)];
    }
  }

  void SkipAsm() {
    while (!AtEnd() && !Is("end")) ++i_;
    if (!AtEnd()) ++i_;
  }

  // Statements up to the END that closes depth blocks already opened.
  void Statements(int scope, int depth) {
    std::vector<int> with_ends;  // the depths at which the with statements open end
    int with_statement = -1;     // the depth of a with statement without a block, to its semicolon
    while (!AtEnd() && depth > 0) {
      // Most tokens of a body are names.
      if (IsName(i_)) {
        MentionAt(scope, !with_ends.empty() || with_statement >= 0);
        continue;
      }
      const std::string_view t = Cur();
      // The words acted on below are reserved words; of the other tokens only
      // a semicolon counts, where it ends a with statement without a block.
      if (!IsReserved(i_)) {
        if (Same(t, ";") && depth <= with_statement) with_statement = -1;
        ++i_;
        continue;
      }
      if (OneOf(t, {"begin", "case", "try"})) {
        ++depth;
        ++i_;
        continue;
      }
      if (t == "asm") {
        ++i_;
        SkipAsm();
        continue;
      }
      if (t == "end") {
        --depth;
        ++i_;
        while (!with_ends.empty() && with_ends.back() > depth) with_ends.pop_back();
        continue;
      }
      if ((t == ";" || t == "end") && depth <= with_statement) with_statement = -1;
      if (t == "with") {
        ++i_;
        // The objects, up to DO.
        while (!AtEnd() && !Is("do")) {
          if (IsName(i_))
            MentionAt(scope, false);
          else
            ++i_;
        }
        if (!AtEnd()) ++i_;
        if (Is("begin"))
          with_ends.push_back(depth + 1);
        else if (with_statement < 0)
          with_statement = depth;
        continue;
      }
      if (t == "inherited") {
        ++i_;
        // inherited Create: the ancestor's method, which the cross-reference
        // cannot tell from this class's.
        if (IsName(i_)) ++i_;
        continue;
      }
      ++i_;
    }
  }

  // Adds a name to the chain of the mention being made, the last one begun.
  void Chain(Mention& m, std::string_view name) {
    std::string& chains = out_.chains;
    if (m.chain_size == 0) {
      m.chain = static_cast<std::uint32_t>(chains.size());
    } else {
      chains += '.';
      ++m.chain_size;
    }
    chains += name;
    m.chain_size += static_cast<std::uint32_t>(name.size());
  }

  // The chain of names that starts at the current token; a name after a dot
  // that follows a bracket or a call is a member of something unknown and left out.
  void MentionAt(int scope, bool in_with) {
    if (i_ > 0 && (Same(Low(i_ - 1), ".") || Same(Low(i_ - 1), "^"))) {
      ++i_;
      return;
    }
    Mention m;
    m.scope = scope;
    m.in_with = in_with;
    m.address = i_ > 0 && Same(Low(i_ - 1), "@");
    m.line = Line(i_);
    Chain(m, Cur());
    ++i_;
    while (Is(".") && IsWord(i_ + 1)) {
      Chain(m, Next());
      i_ += 2;
    }
    if (Is(":=")) m.kind = UseKind::kAssignment;
    // Result.X and the like, and a name followed by '.' after a bracket: the rest unknown.
    while (Is(".") || Is("^")) {
      ++i_;
      if (IsWord(i_)) ++i_;
    }
    out_.mentions.push_back(std::move(m));
  }

  // The n-th (from 0) routine of the interface named name; -1: none.
  int InterfaceRoutine(std::string_view name, int n) const {
    const auto it = interface_routines_.find(std::string(name));
    if (it == interface_routines_.end() || n >= static_cast<int>(it->second.size())) return -1;
    return it->second[static_cast<std::size_t>(n)];
  }

  enum class Block { kNone, kConst, kType, kVar };

  std::string text_, low_;
  std::vector<Token> tokens_;
  std::size_t i_ = 0;
  UnitScan out_;
  bool interface_ = false, implementation_ = false;
  Block block_ = Block::kNone;
  std::map<std::string, int> bodies_;  // the implementation's bodies so far, by name
  std::map<std::string, std::vector<int>> interface_routines_;  // by name, in order
};

}  // namespace

UnitScan ScanUnit(const std::vector<std::string_view>& lines) { return Reader(lines).Run(); }

}  // namespace qpl::xref
