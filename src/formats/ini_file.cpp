#include "formats/ini_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

// Byte mode: values are neither converted nor checked as UTF-8.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "host/errors.h"
#include "host/file_io.h"
#include "host/runtime.h"

namespace qpl {
namespace {

// The file's bytes; nullopt when it does not exist. Any other failure to read it
// sets unreadable (a write must not replace a file it could not read).
std::optional<std::string> ReadBytes(const std::string& path, bool* unreadable = nullptr) {
  if (unreadable) *unreadable = false;
  // O_NONBLOCK: a FIFO is refused below, never waited on.
  FileDescriptor fd = OpenFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd.Valid()) {
    if (errno != ENOENT && unreadable) *unreadable = true;
    return std::nullopt;
  }
  // Only a regular file of a sensible size is a settings file.
  std::string data;
  std::uint64_t size = 0;
  if (CheckRegularFile(fd.Get(), &size) != 0 || size > kMaxSettingsBytes ||
      ReadAll(fd.Get(), data, kMaxSettingsBytes) != 0) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
  return data;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// One line of a settings file as the reader sees it. Offsets are into the text.
struct IniLine {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::size_t end = 0;    // end of the line's text, before its line end
  std::size_t next = 0;   // start of the next line
  std::string_view name;  // section or key name, trimmed
  std::size_t value_begin = 0, value_end = 0;
};

// Splits the text into lines by the rules SimpleIni loads it with, so that the
// writer changes the very entry the reader returns.
std::vector<IniLine> ScanLines(std::string_view text) {
  std::vector<IniLine> lines;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    IniLine line;
    std::size_t end = pos;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    line.end = end;
    line.next = end;
    if (line.next < text.size()) {
      line.next += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    std::size_t p = pos;
    while (p < end && IsBlank(text[p])) ++p;
    auto trimmed_end = [&](std::size_t from, std::size_t to) {
      while (to > from && IsBlank(text[to - 1])) --to;
      return to;
    };
    if (p < end && (text[p] == ';' || text[p] == '#')) {
      // a comment
    } else if (p < end && text[p] == '[') {
      std::size_t b = p + 1;
      while (b < end && IsBlank(text[b])) ++b;
      std::size_t close = text.find(']', b);
      if (close != std::string_view::npos && close < end) {
        line.kind = IniLine::kSection;
        line.name = text.substr(b, trimmed_end(b, close) - b);
      }
    } else if (p < end) {
      std::size_t eq = text.find('=', p);
      if (eq != std::string_view::npos && eq < end && eq > p) {
        line.kind = IniLine::kKey;
        line.name = text.substr(p, trimmed_end(p, eq) - p);
        std::size_t v = eq + 1;
        while (v < end && IsBlank(text[v])) ++v;
        line.value_begin = v;
        line.value_end = trimmed_end(v, end);
      }
    }
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

std::string LineEndOf(std::string_view text) {
  std::size_t i = text.find_first_of("\r\n");
  if (i == std::string_view::npos) return "\n";
  if (text[i] == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? "\r\n" : "\r";
  return "\n";
}

}  // namespace

std::string DefaultSettingsPath() {
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "";
    }
    folder = std::string(home) + "/.config";
  }
  return folder + "/" + kSettingsFileName;
}

bool ParseIniInteger(std::string_view text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  std::uint64_t n = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (n > 0xFFFFFFFFull) return false;
  }
  std::int64_t v;
  if (base == 16) {
    // Eight hexadecimal digits are a 32-bit pattern: 0xFFFFFFFF is -1.
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  } else {
    v = static_cast<std::int64_t>(n);
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

struct IniValues::Impl {
  CSimpleIniA ini{false, false, false};
};

IniValues::IniValues(const std::string& file_name) {
  std::optional<std::string> data = ReadBytes(file_name);
  if (!data) return;
  auto impl = std::make_unique<Impl>();
  impl->ini.SetUnicode(false);
  if (impl->ini.LoadData(*data) < 0) return;
  impl_ = std::move(impl);
}

IniValues::~IniValues() = default;

std::string IniValues::ReadString(std::string_view section, std::string_view ident,
                                  std::string_view def) const {
  if (!impl_) return std::string(def);
  const char* v =
      impl_->ini.GetValue(std::string(section).c_str(), std::string(ident).c_str(), nullptr);
  return v ? std::string(v) : std::string(def);
}

int IniValues::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  // A marker that no value can equal tells a missing key from a present one.
  static const std::string kMissing("\n");
  std::string text = ReadString(section, ident, kMissing);
  int value;
  if (text == kMissing || !ParseIniInteger(text, value)) return def;
  return value;
}

bool IniValues::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const {
  return IniValues(file_name_).ReadString(section, ident, def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  return IniValues(file_name_).ReadInteger(section, ident, def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return IniValues(file_name_).ReadBool(section, ident, def);
}

std::string IniTextWithValue(std::string_view text, std::string_view section,
                             std::string_view ident, std::string_view value) {
  std::vector<IniLine> lines = ScanLines(text);
  const std::string eol = LineEndOf(text);
  const std::string entry = std::string(ident) + "=" + std::string(value);

  // The reader keeps the last of duplicate keys, across repeated sections too.
  const IniLine* found = nullptr;
  const IniLine* header = nullptr;         // last header of the section
  const IniLine* last_in_block = nullptr;  // last key after that header
  bool in_section = section.empty();
  for (const IniLine& l : lines) {
    if (l.kind == IniLine::kSection) {
      in_section = SameTextIgnoringCase(l.name, section);
      if (in_section) {
        header = &l;
        last_in_block = nullptr;
      }
    } else if (l.kind == IniLine::kKey && in_section) {
      if (header || section.empty()) last_in_block = &l;
      if (SameTextIgnoringCase(l.name, ident)) found = &l;
    }
  }

  std::string out(text);
  if (found) {
    out.replace(found->value_begin, found->value_end - found->value_begin, value);
    return out;
  }
  const IniLine* after = last_in_block ? last_in_block : header;
  if (after) {
    std::string insert;
    if (after->next == after->end) insert += eol;  // the file's last line has no line end
    insert += entry + eol;
    out.insert(after->next, insert);
    return out;
  }
  if (!out.empty() && !IsLineEnd(out.back())) out += eol;
  if (!section.empty()) out += "[" + std::string(section) + "]" + eol;
  out += entry + eol;
  return out;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  const EIniFileException failure("Unable to write to " + file_name_);
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) throw failure;

  // Through a symbolic link, the file it names is rewritten and the link kept.
  std::string target = file_name_;
  if (char* real = ::realpath(file_name_.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  bool unreadable = false;
  std::optional<std::string> old = ReadBytes(target, &unreadable);
  if (unreadable) throw failure;
  // A file the user may not write stays as it is, though the folder would let
  // a new one take its place.
  if (old && ::access(target.c_str(), W_OK) != 0) throw failure;
  std::string text = IniTextWithValue(old ? *old : std::string(), section, ident, value);
  try {
    ReplaceFile(target, text);
  } catch (const PlatformError&) {
    throw failure;
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace qpl
