#include "listings/uses_clause.h"

#include "host/runtime.h"

namespace qpl {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class ClauseScanner {
 public:
  explicit ClauseScanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  void Skip() { ++i_; }

  std::size_t Position() const { return i_; }
  // The line of the cursor, from 0. Lines are counted as the cursor moves on, so
  // the whole scan stays one pass.
  int Line() {
    for (; counted_ < i_ && counted_ < s_.size(); ++counted_)
      if (s_[counted_] == '\n') ++line_;
    return line_;
  }
  // Back over a word just read: never over a line end, which Line has counted.
  void Rewind(std::size_t to) { i_ = to; }

  // Blanks, line ends, comments and directives. A comment that never closes
  // runs to the end of the source. True when a compiler directive was among them.
  bool SkipTrivia() {
    bool directive = false;
    while (!AtEnd()) {
      const char c = s_[i_];
      if (static_cast<unsigned char>(c) <= ' ') {
        ++i_;
      } else if (c == '{') {
        directive = directive || Next() == '$';
        SkipPast("}", i_ + 1);
      } else if (c == '(' && Next() == '*') {
        directive = directive || (i_ + 2 < s_.size() && s_[i_ + 2] == '$');
        SkipPast("*)", i_ + 2);
      } else if (c == '/' && Next() == '/') {
        SkipPast("\n", i_ + 2);
      } else {
        break;
      }
    }
    return directive;
  }

  // An identifier at the cursor, or "" when none starts there.
  std::string_view Identifier() {
    if (AtEnd() || !IsLetter(s_[i_])) return {};
    const std::size_t start = i_;
    while (!AtEnd() && (IsLetter(s_[i_]) || IsDigit(s_[i_]))) ++i_;
    return s_.substr(start, i_ - start);
  }

  // A name of the clause: identifiers joined by dots (Vcl.Forms), without blanks
  // between them.
  std::string_view DottedName() {
    const std::size_t start = i_;
    if (Identifier().empty()) return {};
    while (Peek() == '.' && i_ + 1 < s_.size() && IsLetter(s_[i_ + 1])) {
      ++i_;
      Identifier();
    }
    return s_.substr(start, i_ - start);
  }

  // A quoted text at the cursor ('' inside stands for one quote); nullopt when
  // it does not close on its line.
  std::optional<std::string> QuotedText() {
    std::string text;
    ++i_;  // the opening quote
    while (!AtEnd()) {
      const char c = s_[i_++];
      if (c == '\n' || c == '\r') return std::nullopt;
      if (c != '\'') {
        text += c;
      } else if (Peek() == '\'') {
        text += '\'';
        ++i_;
      } else {
        return text;
      }
    }
    return std::nullopt;
  }

 private:
  char Next() const { return i_ + 1 < s_.size() ? s_[i_ + 1] : '\0'; }
  void SkipPast(std::string_view end, std::size_t from) {
    const std::size_t at = s_.find(end, from);
    i_ = at == std::string_view::npos ? s_.size() : at + end.size();
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t counted_ = 0;
  int line_ = 0;
};

bool SameWord(std::string_view a, std::string_view b) { return UpperCase(a) == UpperCase(b); }

// Words that open what comes after a clause; met where a name should stand, they
// end it ("uses A {$I x.inc} begin" names A only).
bool EndsClause(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "BEGIN",          "CONST",          "CONTAINS",  "END",   "EXPORTS",   "FUNCTION",
      "IMPLEMENTATION", "INITIALIZATION", "INTERFACE", "LABEL", "PROCEDURE", "REQUIRES",
      "RESOURCESTRING", "THREADVAR",      "TYPE",      "USES",  "VAR",
  };
  const std::string upper = UpperCase(word);
  for (std::string_view w : kWords)
    if (upper == w) return true;
  return false;
}

// Moves the scanner past the keyword that opens the clause; false when the
// source holds none outside comments and quoted texts.
bool FindKeyword(ClauseScanner& in, std::string_view keyword) {
  for (;;) {
    in.SkipTrivia();
    if (in.AtEnd()) return false;
    if (in.Peek() == '\'') {
      in.QuotedText();  // an unclosed one has taken its line with it
      continue;
    }
    const std::string_view word = in.Identifier();
    if (word.empty()) {
      in.Skip();
    } else if (SameWord(word, keyword)) {
      return true;
    }
  }
}

}  // namespace

std::vector<ClauseUnit> ReadUnitClause(std::string_view source, std::string_view keyword) {
  std::vector<ClauseUnit> units;
  ClauseScanner in(source);
  if (!FindKeyword(in, keyword)) return units;
  in.SkipTrivia();
  for (;;) {
    const int line = in.Line();
    const std::string_view name = in.DottedName();
    if (name.empty() || EndsClause(name)) break;
    ClauseUnit unit{std::string(name), std::nullopt, line};
    bool directive = in.SkipTrivia();
    const std::size_t after_name = in.Position();
    if (SameWord(in.Identifier(), "in")) {
      in.SkipTrivia();
      if (in.Peek() != '\'') break;
      unit.path = in.QuotedText();
      if (!unit.path) break;
      directive = in.SkipTrivia();
    } else {
      in.Rewind(after_name);
    }
    units.push_back(std::move(unit));
    if (in.Peek() == ',') {
      in.Skip();
      in.SkipTrivia();
    } else if (!directive) {
      // The clause ends at its ";" or at anything else that is not a comma. Two
      // names with a directive between them are the two branches of an {$IFDEF}
      // ({$IFDEF UNIX}A{$ELSE}B{$ENDIF}): both count.
      break;
    }
  }
  return units;
}

std::optional<std::string_view> ProjectLineUnit(std::string_view line, OpenComment& comment) {
  std::optional<std::string_view> found;
  std::size_t i = 0;
  auto at = [&line](std::size_t k) { return k < line.size() ? line[k] : '\0'; };
  while (i < line.size()) {
    if (comment == OpenComment::kBrace) {
      const std::size_t close = line.find('}', i);
      if (close == std::string_view::npos) return found;
      comment = OpenComment::kNone;
      i = close + 1;
      continue;
    }
    if (comment == OpenComment::kParenStar) {
      const std::size_t close = line.find("*)", i);
      if (close == std::string_view::npos) return found;
      comment = OpenComment::kNone;
      i = close + 2;
      continue;
    }
    const char c = line[i];
    if (c == '{') {
      comment = OpenComment::kBrace;
      ++i;
    } else if (c == '(' && at(i + 1) == '*') {
      comment = OpenComment::kParenStar;
      i += 2;
    } else if (c == '/' && at(i + 1) == '/') {
      return found;  // the rest of the line
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return found;
      i = close + 1;
    } else if (IsLetter(c)) {
      const std::size_t start = i;
      while (i < line.size() && (IsLetter(line[i]) || IsDigit(line[i]))) ++i;
      if (found || i - start != 2 || UpperCase(line.substr(start, 2)) != "IN") continue;
      std::size_t q = i;
      while (at(q) == ' ' || at(q) == '\t') ++q;
      if (at(q) != '\'') continue;
      const std::size_t close = line.find('\'', q + 1);
      if (close == std::string_view::npos) continue;
      found = line.substr(q + 1, close - q - 1);
      i = close + 1;
    } else {
      ++i;
    }
  }
  return found;
}

}  // namespace qpl
