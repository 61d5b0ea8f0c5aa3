#pragma once
// What the window remembers between runs of its own accord, apart from the
// options of the settings file (THEQPL32.INI, which it never touches): the
// folder the file chooser last opened a file in, and the printer or PDF file
// the print dialog was last confirmed with. It lives in the program's state
// file, $XDG_STATE_HOME/qpl/state.ini (~/.local/state when the variable is not
// set to an absolute path), written as each value changes. A state file that
// cannot be read or written is no failure: the window then remembers nothing.

#include <string>

namespace qpl {

class WindowState {
 public:
  // The state file at path; empty: the user's.
  explicit WindowState(std::string path = "");

  static std::string DefaultPath();
  const std::string& Path() const { return path_; }

  // Empty when nothing is remembered.
  std::string LastFolder() const;
  void SetLastFolder(const std::string& folder);
  std::string LastPdf() const;
  std::string LastPrinter() const;
  // The print dialog's choice: a PDF file, or a CUPS printer.
  void SetLastPdf(const std::string& path);
  void SetLastPrinter(const std::string& name);
  // Whether the last choice was a PDF file.
  bool LastWasPdf() const;

 private:
  std::string Read(const char* key) const;
  void Write(const char* key, const std::string& value);
  std::string path_;
};

}  // namespace qpl
