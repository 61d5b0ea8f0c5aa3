/*
 * Runs programs as child processes and reads PDF files through them: pdftotext, pdfinfo, pdffonts,
 * and qpdf with jq. They all go through Run, which captures both outputs in temporary files and
 * returns them with the exit status; the readers then parse that text into words, lines or fields.
 * A reader whose tool fails throws, so that a failure is not taken for an empty result, while
 * QpdfProblems returns the tool's messages instead. GlyphZeroUses goes deeper and parses the
 * uncompressed file that qpdf writes for it.
 */
#include "support/pdf_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/form_fixture.h"

extern char** environ;

namespace qpl::test {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces XML entities one kind at a time. "&amp;" has to come last: "&amp;lt;" stands for the
// text "&lt;", and decoding the ampersand first would turn it into "<".
std::string Entities(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                                  {"&quot;", "\""}, {"&apos;", "'"},
                                                                  {"&#39;", "'"},   {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    std::string::size_type at = 0;
    const std::string f = from;
    while ((at = s.find(f, at)) != std::string::npos) {
      s.replace(at, f.size(), to);
      // Steps over the replacement, so that an ampersand just written does not start another
      // match: "&amp;amp;" becomes "&amp;".
      at += std::string(to).size();
    }
  }
  return s;
}

// Converts points, 72 to the inch, to units of 300 to the inch, rounded to the nearest: "36" gives
// 150 and "595" gives 2479. Text that is no number gives 0.
int Units(const std::string& points) {
  // from_chars reads the point whatever the locale (the tests also run where
  // the decimal point is a comma).
  double v = 0;
  std::from_chars(points.data(), points.data() + points.size(), v);
  return static_cast<int>(std::lround(v * 300.0 / 72.0));
}

}  // namespace

// Runs program in cwd and waits for it to end. The outputs go to files rather than pipes, so a
// child that writes a lot to both cannot block on a full pipe while nobody reads.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const RunInput& input) {
  TempDir capture;
  const std::string out_path = capture / "out", err_path = capture / "err";
  std::string in_path = "/dev/null";
  if (!input.stdin_data.empty()) in_path = capture.Write("in", input.stdin_data);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The name keeps its "=", so an override of "LANG=" does not also drop "LANGUAGE=".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& v : input.env) replaced = replaced || v.rfind(name, 0) == 0;
    if (!replaced) env_s.push_back(entry);
  }
  env_s.insert(env_s.end(), input.env.begin(), input.env.end());
  // envp points into the strings of env_s, which must not grow or change from here until the
  // spawn; argv depends on argv_s in the same way.
  std::vector<char*> envp;
  for (std::string& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The child starts in cwd: spawn through a tiny shell step that changes folder.
  std::vector<std::string> argv_s = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd, program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // waitpid also returns -1 when a signal interrupts it, so the wait is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal has no exit status and is reported as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The outputs must be read before the return, when capture removes its folder.
  r.out = ReadAll(out_path);
  r.err = ReadAll(err_path);
  return r;
}

RunResult RunQplPrint(const std::vector<std::string>& args, const std::string& cwd,
                      const RunInput& input) {
  return Run(QPL_BIN_DIR "/qpl-print", args, cwd, input);
}

std::vector<PdfWord> PdfWords(const std::string& pdf) {
  RunResult r = Run("pdftotext", {"-bbox-layout", pdf, "-"}, "/");
  if (r.status != 0) throw std::runtime_error("pdftotext failed on " + pdf + ": " + r.err);
  std::vector<PdfWord> words;
  // One pattern finds both page starts and words, so the matches come in document order and a word
  // belongs to the last page start counted, the first being 1. The word's text can stop at "<",
  // since a literal one is written as an entity.
  static const std::regex kTag(
      R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  int page = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), kTag);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m.str(0) == "<page ") {
      ++page;
      continue;
    }
    words.push_back({page, Units(m.str(1)), Units(m.str(2)), Units(m.str(3)), Units(m.str(4)),
                     Entities(m.str(5))});
  }
  return words;
}

std::vector<std::string> PdfLines(const std::string& pdf, int page) {
  RunResult r =
      Run("pdftotext",
          {"-f", std::to_string(page), "-l", std::to_string(page), "-layout", pdf, "-"}, "/");
  if (r.status != 0) throw std::runtime_error("pdftotext failed on " + pdf + ": " + r.err);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string l;
  while (std::getline(in, l)) {
    // Reading word by word shrinks the runs of spaces that -layout uses for columns to one space
    // each; a line without words is dropped.
    std::istringstream words(l);
    std::string w, joined;
    while (words >> w) joined += (joined.empty() ? "" : " ") + w;
    if (!joined.empty()) lines.push_back(joined);
  }
  return lines;
}

std::map<std::string, std::string> PdfInfo(const std::string& pdf) {
  RunResult r = Run("pdfinfo", {pdf}, "/");
  if (r.status != 0) throw std::runtime_error("pdfinfo failed on " + pdf + ": " + r.err);
  std::map<std::string, std::string> info;
  std::istringstream in(r.out);
  std::string l;
  while (std::getline(in, l)) {
    // Only the first colon separates, so a value such as a time, "22:13:20", stays whole.
    auto colon = l.find(':');
    if (colon == std::string::npos) continue;
    auto start = l.find_first_not_of(' ', colon + 1);
    info[l.substr(0, colon)] = start == std::string::npos ? "" : l.substr(start);
  }
  return info;
}

std::vector<std::string> PdfFonts(const std::string& pdf) {
  RunResult r = Run("pdffonts", {pdf}, "/");
  if (r.status != 0) throw std::runtime_error("pdffonts failed on " + pdf + ": " + r.err);
  std::vector<std::string> fonts;
  std::istringstream in(r.out);
  std::string l;
  int n = 0;
  while (std::getline(in, l)) {
    if (++n <= 2) continue;  // the heading and its rule
    std::string name = l.substr(0, l.find(' '));
    auto plus = name.find('+');
    // A subset font carries a tag of six letters and a plus: "ABCDEF+Tinos" becomes "Tinos". A
    // plus elsewhere belongs to the name and stays.
    if (plus == 6) name = name.substr(plus + 1);
    if (!name.empty()) fonts.push_back(name);
  }
  std::sort(fonts.begin(), fonts.end());
  // unique removes adjacent duplicates only, so it relies on the sort before it.
  fonts.erase(std::unique(fonts.begin(), fonts.end()), fonts.end());
  return fonts;
}

namespace {

// qpdf's JSON of the keys given, walked by the jq program.
std::vector<std::string> QpdfJson(const std::string& pdf, const std::vector<std::string>& keys,
                                  const std::string& program) {
  std::vector<std::string> args = {"--json"};
  for (const auto& k : keys) args.push_back("--json-key=" + k);
  args.push_back(pdf);
  RunResult json = Run("qpdf", args, "/");
  if (json.status != 0) throw std::runtime_error("qpdf --json failed on " + pdf + ": " + json.err);
  // jq gets the JSON on its standard input, and -r prints strings without quotes, so each line of
  // a string result is one entry.
  RunResult r = Run("jq", {"-r", program}, "/", {json.out, {}});
  if (r.status != 0) throw std::runtime_error("jq failed on " + pdf + ": " + r.err);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

}  // namespace

// Walks the outline depth first, a parent before its kids. Each line holds the depth from 0, the
// page from 1, element 3 of the destination array (the top, in an /XYZ destination) and the title.
std::vector<std::string> PdfOutline(const std::string& pdf) {
  return QpdfJson(pdf, {"outlines"},
                  "def items(d): .[] | \"\\(d) \\(.destpageposfrom1) \\(.dest[3]) \\(.title)\", "
                  "(.kids | items(d + 1)); .outlines | items(0)");
}

// $pos maps a page's object reference to its number, which turns a link's destination into a page.
// /Annots may be an array or a reference to one, and a reference is looked up first; the
// annotations in it have to be direct dictionaries. Pages without /Annots give no line.
std::vector<std::string> PdfLinks(const std::string& pdf) {
  return QpdfJson(
      pdf, {"pages", "qpdf"},
      "(.pages | map({(.object): .pageposfrom1}) | add) as $pos | .qpdf[1] as $o"
      " | .pages[] | .pageposfrom1 as $p | $o[\"obj:\" + .object].value[\"/Annots\"] as $a"
      " | select($a != null)"
      " | (if ($a | type) == \"string\" then $o[\"obj:\" + $a].value else $a end)[]"
      " | \"\\($p) [\\(.[\"/Rect\"] | map(tostring) | join(\" \"))] border"
      " [\\(.[\"/Border\"] | map(tostring) | join(\" \"))] -> \\($pos[.[\"/Dest\"][0]])"
      " \\(.[\"/Dest\"][3])\"");
}

// A label without /St counts from 1, the default in PDF, and so does a page without a label.
std::vector<std::string> PdfPageLabels(const std::string& pdf) {
  return QpdfJson(pdf, {"pages"}, ".pages[] | .label | (.[\"/St\"] // 1) | tostring");
}

std::string PdfPageMode(const std::string& pdf) {
  const auto lines = QpdfJson(pdf, {"qpdf"},
                              ".qpdf[1] as $o | $o.trailer.value[\"/Root\"] as $r"
                              " | $o[\"obj:\" + $r].value[\"/PageMode\"] // \"\"");
  return lines.empty() ? "" : lines.front();
}

// An empty result means that qpdf exited with 0; warnings alone give another status and count as
// problems here.
std::string QpdfProblems(const std::string& pdf) {
  RunResult r = Run("qpdf", {"--check", pdf}, "/");
  return r.status == 0 ? "" : r.out + r.err;
}

// Looks for glyph 0 in two places: CIDs listed in a font's widths whose glyph is 0, and CMap codes
// mapped to CID 0. The results follow the object numbers, as the map is ordered.
std::vector<std::string> GlyphZeroUses(const std::string& pdf) {
  TempDir dir;
  const std::string qdf = dir / "out.qdf";
  // QDF form leaves streams uncompressed where qpdf can decode them, and without object streams
  // each object stands in the text under its own "N 0 obj" line, which the search below needs.
  RunResult r = Run("qpdf", {"--qdf", "--object-streams=disable", pdf, qdf}, "/");
  // qpdf exits with 3 when it had only warnings; the output is then still written.
  if (r.status != 0 && r.status != 3) throw std::runtime_error("qpdf --qdf failed: " + r.err);
  const std::string text = ReadAll(qdf);
  // The objects by number: their dictionaries and, for a stream, its bytes.
  struct Object {
    std::string dict, stream;
  };
  std::map<int, Object> objects;
  for (std::size_t at = 0; (at = text.find(" 0 obj\n", at)) != std::string::npos;) {
    // The match begins after the object number, so step back over its digits: for "12 0 obj" start
    // ends at the "1".
    std::size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    const int number = std::atoi(text.c_str() + start);
    const std::size_t body = at + 7;
    const std::size_t end = text.find("\nendobj", body);
    if (end == std::string::npos) break;
    Object& o = objects[number];
    const std::size_t stream = text.find("stream\n", body);
    if (stream != std::string::npos && stream < end) {
      o.dict = text.substr(body, stream - body);
      const std::size_t data = stream + 7;
      // Searching backwards from endobj finds the closing keyword even when the data itself
      // contains "endstream".
      std::size_t stop = text.rfind("endstream", end);
      if (stop == std::string::npos || stop < data) stop = data;
      // qpdf ends the data with a newline of its own before endstream.
      if (stop > data && text[stop - 1] == '\n') --stop;
      o.stream = text.substr(data, stop - data);
    } else {
      o.dict = text.substr(body, end - body);
    }
    at = end;
  }
  std::vector<std::string> uses;
  for (const auto& [number, o] : objects) {
    const std::string where = "object " + std::to_string(number) + ": ";
    if (o.dict.find("/CIDFontType2") != std::string::npos) {
      std::string map;  // empty: /Identity
      std::smatch m;
      if (std::regex_search(o.dict, m, std::regex(R"(/CIDToGIDMap\s+(\d+)\s+0\s+R)"))) {
        auto it = objects.find(std::stoi(m[1]));
        if (it != objects.end()) map = it->second.stream;
      }
      const std::size_t w = o.dict.find("/W");
      if (w == std::string::npos) continue;
      // /W [ first [ w w ... ] first [ ... ] ... ]
      std::size_t i = o.dict.find('[', w) + 1;
      int depth = 0;
      long first = 0, cid = 0;
      std::string token;
      // Takes the number just read. Outside an inner list it sets the first CID; inside one it is
      // the width of the current CID, whose value does not matter, only that the CID is listed.
      // For "3 [ 500 600 ]" the CIDs checked are 3 and 4.
      auto take = [&](bool inner) {
        if (token.empty()) return;
        if (inner) {
          // The map holds two bytes per CID, high byte first: CID 5 uses bytes 10 and 11, and 1
          // and 2 there give glyph 258. Without a map the glyph is the CID itself; a CID past the
          // map's end gives -1 and is not reported.
          const long gid = map.empty() ? cid
                           : static_cast<std::size_t>(2 * cid + 1) < map.size()
                               ? (static_cast<unsigned char>(map[2 * cid]) << 8) |
                                     static_cast<unsigned char>(map[2 * cid + 1])
                               : -1;
          if (gid == 0) uses.push_back(where + "CID " + std::to_string(cid) + " shows glyph 0");
          ++cid;
        } else {
          first = std::atol(token.c_str());
          cid = first;
        }
        token.clear();
      };
      for (; i < o.dict.size(); ++i) {
        const char c = o.dict[i];
        if (c == '[' || c == ']' || std::isspace(static_cast<unsigned char>(c))) {
          // The number is taken before the bracket changes the depth, so in "3[500]" the 3 still
          // counts as a first CID and the 500 as a width.
          take(depth == 1);
          if (c == '[') ++depth;
          // The depth is tested before it is lowered: an inner list closes at 1 and the scan goes
          // on, while the outer array closes at 0 and ends it.
          if (c == ']' && depth-- == 0) break;
        } else {
          token += c;
        }
      }
    }
    // An encoding CMap's code mapped to CID 0.
    if (o.stream.find("begincidchar") != std::string::npos) {
      std::istringstream lines(o.stream);
      std::string line;
      std::smatch m;
      // The whole line has to match, so "<0003> 0" is reported but "<0003> 10" is not.
      while (std::getline(lines, line))
        if (std::regex_match(line, m, std::regex(R"((<[0-9A-Fa-f]+>)\s+0\s*)")))
          uses.push_back(where + "code " + m[1].str() + " shows glyph 0");
    }
  }
  return uses;
}

}  // namespace qpl::test
