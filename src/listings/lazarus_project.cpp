/*
 * Plain string scanning, with no XML parser and no file access, pulls a list of search folders out
 * of project text. Each matching element goes through the same steps: cut out the quoted value,
 * decode it, split it at semicolons, trim and filter the entries, then normalise and deduplicate
 * them. An element that lacks a usable value is skipped and the scan goes on. No state is kept
 * between calls.
 */
#include "listings/lazarus_project.h"

#include <algorithm>

namespace qpl {
namespace {

// The text of an attribute value with the five predefined entities and
// numeric character references below 128 decoded; anything else as it stands.
std::string DecodeEntities(std::string_view value) {
  std::string out;
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (value[k] != '&') {
      out += value[k];
      continue;
    }
    const std::size_t end = value.find(';', k);
    // An ampersand with no semicolon after it starts no reference, so the rest is copied
    // unchanged.
    if (end == std::string_view::npos) {
      out += value.substr(k);
      break;
    }
    const std::string_view name = value.substr(k + 1, end - k - 1);
    char c = 0;
    if (name == "amp")
      c = '&';
    else if (name == "lt")
      c = '<';
    else if (name == "gt")
      c = '>';
    else if (name == "quot")
      c = '"';
    else if (name == "apos")
      c = '\'';
    else if (name.size() > 1 && name.size() <= 4 && name[0] == '#' &&
             std::all_of(name.begin() + 1, name.end(),
                         [](char d) { return d >= '0' && d <= '9'; })) {
      // At most three digits get here, so stoi cannot overflow. "#65" gives "A"; 0 and 128 upwards
      // leave c at 0, and the reference is copied as written.
      const int code = std::stoi(std::string(name.substr(1)));
      if (code > 0 && code < 128) c = static_cast<char>(code);
    }
    if (c == 0) {
      out += value.substr(k, end - k + 1);
    } else {
      out += c;
    }
    k = end;
  }
  return out;
}

std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // A non-blank character exists here, so the second search cannot fail.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::vector<std::string> LazarusUnitFolders(std::string_view lpi) {
  static constexpr std::string_view kTag = "<OtherUnitFiles";
  static constexpr std::string_view kValue = "Value=";
  std::vector<std::string> folders;
  // Each element is read to its ">", and the next looked for after it.
  for (std::size_t at = lpi.find(kTag), close = 0; at != std::string_view::npos;
       at = lpi.find(kTag, close + 1)) {
    close = lpi.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view element = lpi.substr(at, close - at);
    const std::size_t value_at = element.find(kValue);
    if (value_at == std::string_view::npos) continue;
    // Either quote may enclose the value.
    const std::size_t quote = value_at + kValue.size();
    if (quote >= element.size() || (element[quote] != '"' && element[quote] != '\'')) continue;
    const std::size_t start = quote + 1;
    const std::size_t end = element.find(element[quote], start);
    if (end == std::string_view::npos) continue;
    // Decoding must come before the split, since a reference such as "&amp;" itself holds a
    // semicolon. The string must also outlive rest and entry, which are views into it.
    const std::string value = DecodeEntities(element.substr(start, end - start));
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t semicolon = rest.find(';');
      const std::string_view entry = Trimmed(rest.substr(0, semicolon));
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      if (entry.empty() || entry.find("$(") != std::string_view::npos ||
          (entry.size() >= 2 && entry[1] == ':'))
        continue;
      std::string folder(entry);
      // Slashes are unified before trailing ones are dropped, so "..\lib\" and "../lib" both
      // become "../lib" and count as one folder. A lone "/" stays.
      std::replace(folder.begin(), folder.end(), '\\', '/');
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
    }
  }
  return folders;
}

}  // namespace qpl
