// Holds the listing's styling step against what Free Pascal's scanner and parser
// make of the same units (passcan's output, on standard input), per unit and in
// total. See bench/style-check.sh.
//
//   style_compare REPORT < passcan-output
//
// Per unit, into REPORT: the characters whose class (comment, string, reserved
// word, other) differs from the scanner's, the routine declarations of the
// implementation part that no box marks, and the boxes that mark no
// declaration. On standard output: the totals against the targets, and the
// words and kinds behind the differences, most frequent first.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pascal_style.h"

namespace {

using qpl::pascal::RunKind;

char ClassOf(RunKind k) {
  switch (k) {
    case RunKind::kComment:
    case RunKind::kDirective:
      return 'c';
    case RunKind::kString:
      return 's';
    case RunKind::kReserved:
      return 'r';
    case RunKind::kPlain:
      return ' ';
    default:
      return 'o';
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct Unit {
  std::string path;
  std::map<int, std::string> masks;  // the scanner's, by row from 1
  std::vector<int> declarations;
  bool scanned = true, parsed = true;
};

// The words the listing classes otherwise than the scanner on purpose: STRING and
// OUT are Delphi's reserved words, ON is reserved where it stands in an except
// part, OPERATOR is Free Pascal's, the visibility words are reserved where a
// section of members starts; TRUE and FALSE are names of constants, the
// Objective-C words reserved only in that mode.
bool IsDeliberate(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::set<std::string> kWords = {
      "string",  "out",       "on",        "operator",     "public",
      "private", "protected", "published", "strict",       "automated",
      "true",    "false",     "objcclass", "objcprotocol", "objccategory"};
  return kWords.count(word) > 0;
}

struct Totals {
  long units = 0, unscanned = 0, unparsed = 0;
  long compared = 0, differing = 0, deliberate = 0, skipped = 0;
  long unboxed_without_implementation = 0;  // the word is in an include file
  long declarations = 0, boxed = 0, false_boxes = 0, inactive_boxes = 0;
  std::map<std::string, long> reasons;  // "scanner>listing word": characters
  std::vector<std::string> false_box_lines;
  std::vector<std::string> unboxed_lines;
};

// The word or the first bytes of the token around column c.
std::string TokenAround(const std::string& line, std::size_t c) {
  auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  std::size_t b = c, e = c;
  if (word(line[c])) {
    while (b > 0 && word(line[b - 1])) --b;
    while (e < line.size() && word(line[e])) ++e;
  } else {
    e = std::min(line.size(), c + 3);
  }
  return line.substr(b, e - b);
}

void Compare(const Unit& u, Totals& t, std::ostream& report) {
  ++t.units;
  if (!u.scanned) {
    ++t.unscanned;
    report << u.path << ": the scanner failed\n";
    return;
  }
  const std::vector<std::string> lines = Lines(u.path);
  qpl::pascal::LineState state;
  qpl::pascal::StyledLine out;
  std::vector<int> headings;
  long differing = 0, compared = 0;
  std::ostringstream shown;  // the first lines that differ, both ways classed
  int lines_shown = 0;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    std::string line = lines[row];
    std::size_t shift = 0;
    if (row == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) shift = 3;  // a byte-order mark
    state = qpl::pascal::StyleLine(qpl::pascal::Syntax::kToday,
                                   std::string_view(line).substr(shift), state, out);
    if (!out.headings.empty()) headings.push_back(static_cast<int>(row + 1));
    std::string mine(line.size(), ' ');
    for (const auto& r : out.runs)
      for (std::uint32_t k = r.begin; k < r.end; ++k) mine[k + shift] = ClassOf(r.kind);
    const auto m = u.masks.find(static_cast<int>(row + 1));
    const long differing_before = differing;
    for (std::size_t k = shift; k < line.size(); ++k) {
      const char theirs = m == u.masks.end() || k >= m->second.size() ? ' ' : m->second[k];
      if (theirs == ' ') {
        if (mine[k] != ' ') ++t.skipped;
        continue;
      }
      ++compared;
      if (theirs == mine[k]) continue;
      ++differing;
      if ((theirs == 'r' || theirs == 'o') && (mine[k] == 'r' || mine[k] == 'o') &&
          IsDeliberate(TokenAround(line, k)))
        ++t.deliberate;
      ++t.reasons[std::string(1, theirs) + ">" + std::string(1, mine[k]) + " " +
                  TokenAround(line, k)];
    }
    if (differing > differing_before && lines_shown++ < 3)
      shown << "  " << row + 1 << " line     " << line << "\n  " << row + 1 << " scanner  "
            << (m == u.masks.end() ? std::string() : m->second) << "\n  " << row + 1 << " listing  "
            << mine << "\n";
  }
  t.compared += compared;
  t.differing += differing;

  long unboxed = 0, false_boxes = 0;
  if (u.parsed) {
    const std::set<int> boxes(headings.begin(), headings.end());
    const std::set<int> decls(u.declarations.begin(), u.declarations.end());
    for (int d : u.declarations) {
      ++t.declarations;
      bool found = false;
      for (int h = d - 2; h <= d; ++h) found = found || boxes.count(h);
      if (found) {
        ++t.boxed;
      } else if (!state.in_implementation && headings.empty()) {
        ++t.unboxed_without_implementation;
      } else {
        ++unboxed;
        if (t.unboxed_lines.size() < 40)
          t.unboxed_lines.push_back(
              u.path + ":" + std::to_string(d) + ": " +
              (d >= 1 && d <= static_cast<int>(lines.size()) ? lines[d - 1] : ""));
      }
    }
    for (int h : headings) {
      bool found = false;
      for (int d = h; d <= h + 2; ++d) found = found || decls.count(d);
      if (found) continue;
      if (!u.masks.count(h)) {
        ++t.inactive_boxes;  // in a branch the scanner skipped
        continue;
      }
      ++false_boxes;
      ++t.false_boxes;
      if (t.false_box_lines.size() < 40)
        t.false_box_lines.push_back(u.path + ":" + std::to_string(h) + ": " + lines[h - 1]);
    }
  } else {
    ++t.unparsed;
  }
  report << u.path << ": " << compared << " characters, " << differing << " differ; "
         << (u.parsed ? std::to_string(u.declarations.size()) + " declarations, " +
                            std::to_string(unboxed) + " not boxed, " + std::to_string(false_boxes) +
                            " boxes of no declaration"
                      : std::string("not parsed"))
         << "\n"
         << shown.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: style_compare REPORT < passcan-output\n";
    return 2;
  }
  std::ofstream report(argv[1]);
  Totals t;
  Unit u;
  bool have = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.size() < 2) continue;
    const char tag = line[0];
    const std::string rest = line.substr(2);
    if (tag == 'F') {
      if (have) Compare(u, t, report);
      u = Unit{};
      u.path = rest;
      have = true;
    } else if (tag == 'M') {
      const std::size_t blank = rest.find(' ');
      u.masks[std::stoi(rest.substr(0, blank))] = rest.substr(blank + 1);
    } else if (tag == 'D') {
      u.declarations.push_back(std::stoi(rest));
    } else if (tag == 'X') {
      u.scanned = false;
    } else if (tag == 'P') {
      u.parsed = false;
    }
  }
  if (have) Compare(u, t, report);

  const double chars = t.compared ? 100.0 * (t.compared - t.differing) / t.compared : 0;
  const double boxed = t.declarations ? 100.0 * t.boxed / t.declarations : 0;
  std::printf("units: %ld (%ld the scanner could not read, %ld the parser could not)\n", t.units,
              t.unscanned, t.unparsed);
  std::printf("characters classed as the scanner: %ld of %ld, %.3f%% (target >= 99.9%%): %s\n",
              t.compared - t.differing, t.compared, chars, chars >= 99.9 ? "met" : "NOT met");
  const long agreed = t.compared - t.differing + t.deliberate;
  const double chars_as_meant = t.compared ? 100.0 * agreed / t.compared : 0;
  std::printf(
      "  the same, the words classed otherwise on purpose (STRING, OUT, ON, OPERATOR, the\n"
      "  visibility words, TRUE, FALSE, the Objective-C words) counted as agreeing:\n"
      "  %ld of %ld, %.3f%%: %s\n",
      agreed, t.compared, chars_as_meant, chars_as_meant >= 99.9 ? "met" : "NOT met");
  std::printf("declarations boxed: %ld of %ld, %.2f%% (target >= 99.5%%): %s\n", t.boxed,
              t.declarations, boxed, boxed >= 99.5 ? "met" : "NOT met");
  std::printf("  of those not boxed, in units whose IMPLEMENTATION is in an include file: %ld\n",
              t.unboxed_without_implementation);
  std::printf("boxes of no declaration: %ld (target 0): %s; in skipped branches: %ld\n",
              t.false_boxes, t.false_boxes == 0 ? "met" : "NOT met", t.inactive_boxes);
  std::vector<std::pair<long, std::string>> reasons;
  for (const auto& [k, v] : t.reasons) reasons.emplace_back(v, k);
  std::sort(reasons.rbegin(), reasons.rend());
  std::printf("\ncharacters that differ, by scanner>listing class and word:\n");
  for (std::size_t i = 0; i < reasons.size() && i < 30; ++i)
    std::printf("  %8ld  %s\n", reasons[i].first, reasons[i].second.c_str());
  std::printf("\nboxes of no declaration (first 40):\n");
  for (const auto& l : t.false_box_lines) std::printf("  %s\n", l.c_str());
  std::printf("\ndeclarations not boxed (first 40):\n");
  for (const auto& l : t.unboxed_lines) std::printf("  %s\n", l.c_str());
  return 0;
}
