// The declaration summary: a line-based scan, run on every line of a unit before
// it is printed, that copies the lines of VAR and CONST sections and of record
// declarations into their work lists; and the report of those lists and of the
// procedure headings, printed after the unit's listing.
//
// The scan is deliberately no parser: it looks for keywords as substrings of the
// upper-cased line and checks at most the character before a match, the one after
// it and the line's length. Its results (lines that are no declarations included)
// are what the report shows.

#include <cstdint>
#include <string>
#include <string_view>

#include "listings/listings.h"

namespace qpl {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether the first occurrence of keyword in u opens a section: at the very start
// of the line whatever follows it, elsewhere only with a blank before it and a
// blank or the end of the line after it. A tab is no blank.
bool StartsSection(std::string_view u, std::string_view keyword) {
  const std::size_t at = u.find(keyword);
  if (at == std::string_view::npos) return false;
  if (at == 0) return true;
  if (u[at - 1] != ' ') return false;
  const std::size_t after = at + keyword.size();
  return after == u.size() || u[after] == ' ';
}

// Whether a line that starts with this reserved word ends a VAR or CONST section:
// a word that starts another part of the unit or a routine. VAR and CONST
// themselves open one.
bool IsSectionEnd(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "TYPE",  "PROCEDURE", "FUNCTION",       "CONSTRUCTOR",    "DESTRUCTOR",   "OPERATOR",
      "CLASS", "BEGIN",     "IMPLEMENTATION", "INITIALIZATION", "FINALIZATION", "END",
      "LABEL", "EXPORTS",   "USES",           "INTERFACE",      "PROPERTY",     "GENERIC"};
  for (std::string_view w : kWords)
    if (w == word) return true;
  return false;
}

// Whether a line that starts with this reserved word stands outside any
// parenthesis.
bool ClosesParentheses(std::string_view word) {
  static constexpr std::string_view kWords[] = {"BEGIN", "END", "IMPLEMENTATION", "INITIALIZATION",
                                                "FINALIZATION"};
  for (std::string_view w : kWords)
    if (w == word) return true;
  return false;
}

// A reserved word upper-cased on the stack: every one of them is shorter than
// the buffer, and a longer token is none of the words looked for.
class UpperWord {
 public:
  explicit UpperWord(std::string_view token) {
    if (token.size() > sizeof word_) return;
    for (std::size_t k = 0; k < token.size(); ++k) {
      const char c = token[k];
      word_[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    size_ = token.size();
  }
  std::string_view View() const { return {word_, size_}; }

 private:
  char word_[16] = {};
  std::size_t size_ = 0;
};

}  // namespace

void Listings::ScanDeclarations() {
  if (syntax() == pascal::Syntax::kToday) {
    ScanDeclarationTokens();
    return;
  }
  const std::string_view line = LineBuffer[State.LineIndex];
  const std::string upper = UpperCase(line);

  // Only the keyword written in capitals ends a VAR section: the test is on the
  // line as loaded.
  if (!Contains(line, ":") || Contains(line, "PROCEDURE")) State.InVarBlock = false;

  if (StartsSection(upper, "VAR")) State.InVarBlock = true;

  if (State.InVarBlock) {
    // The line that opens the section is listed with its number.
    if (upper.compare(0, 3, "VAR") == 0 || Contains(upper, " VAR"))
      VariableList.AddLineOf(LineBuffer, State.LineIndex,
                             static_cast<std::uint32_t>(State.LineIndex + 1));
    else
      VariableList.AddLineOf(LineBuffer, State.LineIndex);
  }

  if (StartsSection(upper, "CONST")) State.InConstBlock = true;
  if (State.InConstBlock) ConstantList.AddLineOf(LineBuffer, State.LineIndex);
  if (Contains(line, ";")) State.InConstBlock = false;

  if (Contains(upper, "RECORD") && !Contains(upper, "'RECORD")) {
    // "TPoint =" may stand on the line before its "record".
    if (Contains(line, "=") ||
        (State.LineIndex > 0 && Contains(LineBuffer[State.LineIndex - 1], "=")))
      State.InRecord = true;
  }
  if (State.InRecord) RecordList.AddLineOf(LineBuffer, State.LineIndex);
  if (Contains(upper, "END")) State.InRecord = false;
}

// Under today's syntax the scan reads the tokens the renderer draws, so that
// nothing in a comment or a string counts, and a VAR or CONST in parentheses (a
// parameter) opens no section. A VAR or CONST section runs from the line that
// opens it up to a blank line or a line that starts with another part's word
// (type, procedure, begin, ...); a record from its RECORD, with an "=" on its line
// or the line before, to its own END.
void Listings::ScanDeclarationTokens() {
  StyleSourceLine();
  const std::string_view line = LineBuffer[State.LineIndex];
  bool opens_var = false;
  bool opens_const = false;
  bool ends_sections = true;  // a blank line ends them
  bool equals = false;
  bool first = true;
  int record_depth = State.RecordDepth;
  bool record_opened = false;
  for (const pascal::Run& r : styled_.runs) {
    if (r.kind == pascal::RunKind::kPlain || pascal::IsItalic(r.kind)) {
      if (pascal::IsItalic(r.kind)) ends_sections = false;  // a comment line is listed
      continue;
    }
    const std::string_view token = line.substr(r.begin, r.end - r.begin);
    // No parameter list goes on over a line that starts a block or a part of
    // the unit: a parenthesis left open there (each branch of an {$IFDEF}
    // opening its own) is closed.
    const UpperWord upper(r.kind == pascal::RunKind::kReserved ? token : std::string_view());
    if (first && r.kind == pascal::RunKind::kReserved && ClosesParentheses(upper.View()))
      State.ScanParens = 0;
    const bool at_top = State.ScanParens == 0;
    if (r.kind == pascal::RunKind::kSymbol && token.size() == 1) {
      if (token[0] == '(') ++State.ScanParens;
      if (token[0] == ')' && State.ScanParens > 0) --State.ScanParens;
      if (token[0] == '=') equals = true;
    }
    if (r.kind == pascal::RunKind::kReserved && at_top) {
      const std::string_view word = upper.View();
      if (word == "VAR" || word == "THREADVAR") opens_var = true;
      if (word == "CONST" || word == "RESOURCESTRING") opens_const = true;
      if (first) ends_sections = IsSectionEnd(word);
      if (word == "RECORD" && (equals || State.EqualsBefore || record_depth > 0)) {
        ++record_depth;
        record_opened = true;
      }
      if (word == "END" && record_depth > 0) --record_depth;
    } else if (first) {
      ends_sections = false;
    }
    first = false;
  }

  if (ends_sections) State.InVarBlock = State.InConstBlock = false;
  if (opens_var) {
    State.InVarBlock = true;
    State.InConstBlock = false;
  }
  if (opens_const) {
    State.InConstBlock = true;
    State.InVarBlock = false;
  }
  if (State.InVarBlock) {
    // The line that opens the section is listed with its number.
    if (opens_var)
      VariableList.AddLineOf(LineBuffer, State.LineIndex,
                             static_cast<std::uint32_t>(State.LineIndex + 1));
    else
      VariableList.AddLineOf(LineBuffer, State.LineIndex);
  }
  if (State.InConstBlock) ConstantList.AddLineOf(LineBuffer, State.LineIndex);
  if (record_opened || State.RecordDepth > 0) RecordList.AddLineOf(LineBuffer, State.LineIndex);
  State.RecordDepth = record_depth;
  State.EqualsBefore = equals;
}

std::string Listings::ListEntry(const TStrings& list, int i) {
  const std::string_view line = list[i];
  const std::uint32_t number = list.Number(i);
  if (number == 0) return std::string(line);
  std::string entry = std::to_string(number);
  entry.reserve(entry.size() + 3 + line.size());
  entry += " - ";
  entry += line;
  return entry;
}

void Listings::PrintSummary() {
  LineBuffer.Clear();
  LineBuffer.Add("SUMMARY of ");
  report_name_line_ = LineBuffer.Count();
  LineBuffer.Add(State.DisplayName);
  LineBuffer.Add(" ");
  LineBuffer.Add("Total Page  :" + std::to_string(State.PageCount));
  LineBuffer.Add("Total Lines :" + std::to_string(State.LineCount));
  LineBuffer.Add(" ");

  auto add_section = [this](const char* title, const TStrings& items) {
    if (items.Empty()) return;
    LineBuffer.Add(title);
    for (int i = 0; i < items.Count(); ++i) {
      if (items.Number(i) == 0)
        LineBuffer.AddLineOf(items, i);
      else
        LineBuffer.Add(ListEntry(items, i));
    }
  };
  add_section("[ The Constant List ]", ConstantList);
  LineBuffer.Add(" ");
  add_section("[ The Record List ]", RecordList);
  LineBuffer.Add(" ");
  add_section("[ The Variable List ]", VariableList);
  LineBuffer.Add(" ");
  const int procedures = LineBuffer.Count() + 1;
  add_section("[ The Procedure List ]", ProcedureList);
  // Compared with an older version: the routines that changed, each leading
  // to its heading as the procedures do.
  if (changes_ && !changed_routines_.empty()) {
    LineBuffer.Add(" ");
    LineBuffer.Add(changes_->new_file ? "[ The Routines, all new ]" : "[ The Changed Routines ]");
    for (const std::string& routine : changed_routines_) LineBuffer.Add(routine);
  }

  // Each entry of the procedure list leads to its line in the unit listing: the
  // entry starts with the line's number.
  line_links_.clear();
  for (int i = procedures; i < LineBuffer.Count(); ++i) {
    const std::string_view entry = LineBuffer[i];
    int line = 0;
    std::size_t k = 0;
    while (k < entry.size() && k < 9 && entry[k] >= '0' && entry[k] <= '9')
      line = line * 10 + (entry[k++] - '0');
    if (k > 0 && entry.compare(k, 3, " - ") == 0)
      line_links_.push_back(LineLink{i, -1, listing_serial_, line});
  }

  State.DisplayName = "summary";
  report_kind_ = DocumentKind::Summary;
  PrintReport();
}

}  // namespace qpl
