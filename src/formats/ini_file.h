#pragma once
// The settings file: sections of "key=value" lines.
//
// - Sections and keys are found without regard to the case of the letters A to Z.
// - Values are bytes as they stand in the file (Windows-1252 stays Windows-1252):
//   no quoting, no escapes, only the blanks and tabs around them are dropped.
// - Every operation reads the file anew; a missing or unreadable file reads as
//   empty, so every read gives its default.
// - Every write is saved at once. The file is rewritten by replacing only the
//   bytes of the value written (or adding the key, or the section, at the end of
//   what is there): comments, blank lines, the order of the entries and the line
//   ends of a hand-edited file survive. The new text goes to a temporary file in
//   the same folder that then replaces the old one, so a failed write never
//   leaves a truncated file behind. A failed write raises EIniFileException
//   "Unable to write to <file>".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qpl {

inline constexpr const char* kSettingsFileName = "THEQPL32.INI";

// A settings file is a regular file of at most this size; anything else (a FIFO,
// a device, a huge file) is read as unreadable: no values, and never replaced.
inline constexpr std::uint64_t kMaxSettingsBytes = 1 << 20;

// THEQPL32.INI in $XDG_CONFIG_HOME (when it is an absolute path), else in
// ~/.config. Only names the file: nothing is created here. The window makes the
// folder before its first write of the settings (app/options.cpp), and a
// failure to make it shows at that write.
std::string DefaultSettingsPath();

// The values of a settings file as read once, when made: for a reader that
// takes many keys at a time (the options at start-up) and needs them from one
// version of the file. The reads are those of TIniFile.
class IniValues {
 public:
  explicit IniValues(const std::string& file_name);
  ~IniValues();
  IniValues(const IniValues&) = delete;
  IniValues& operator=(const IniValues&) = delete;

  // Whether the file exists and could be read; when not, every read gives its
  // default.
  bool Read() const { return impl_ != nullptr; }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TIniFile {
 public:
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& FileName() const { return file_name_; }

  // The value of the key, or def when the key is missing. A key present with an
  // empty value gives "".
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view def) const;
  // The value read as an integer: decimal, or hexadecimal after 0x or 0X, with an
  // optional sign, within 32 bits; anything else, or a missing key, gives def.
  int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  // ReadInteger with def as 1 or 0; true when the result is not 0.
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

  // A value holding a line end (or a NUL) cannot be stored as one entry; it is
  // refused with EIniFileException and the file is left as it was, as is a file
  // that exists but cannot be read or written.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  // Written as "1" or "0".
  void WriteBool(std::string_view section, std::string_view ident, bool value);

 private:
  std::string file_name_;
};

// Parses an integer as ReadInteger does; false when text is not one.
bool ParseIniInteger(std::string_view text, int& value);

// The text of a settings file after writing value to section/ident, the rest of
// the text kept byte for byte.
std::string IniTextWithValue(std::string_view text, std::string_view section,
                             std::string_view ident, std::string_view value);

}  // namespace qpl
