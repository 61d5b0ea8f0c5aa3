#pragma once
// A TForm1 over recording services, and a scoped temporary folder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "support/form_services.h"
#include "support/recording_printer.h"

namespace qpl::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes content to name (folders created) and returns the full path. The file's
  // last-write time is set to a fixed moment so that headers are repeatable.
  std::string Write(const std::string& name, const std::string& content);
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Keeps the working folder of the process across a test that changes it.
class WorkingFolder {
 public:
  WorkingFolder();
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  void ChangeTo(const std::string& folder);

 private:
  std::string saved_;
};

// Everything a TForm1 needs, recorded. Boxed and Numbered start on, as the
// settings file's defaults have them.
struct FormFixture : FormServicesOf<RecordingPrinter> {
  FormFixture();
  std::unique_ptr<TForm1> form;

  // Runs the Print command on path with the dialogs confirmed.
  void Print(const std::string& path);
};

// The same form reading Pascal with the classic character machine.
struct ClassicFixture : FormFixture {
  ClassicFixture() { form->Syntax = pascal::Syntax::kClassic; }
};

// The contents of a file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// The names of a folder's entries, sorted: what a command left behind.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// n lines "L1" to "Ln", each padded with 'x' to width characters when shorter.
std::string NumberedLines(int n, std::size_t width = 0);

// The entries of a work list as the summary prints them.
std::vector<std::string> ListEntries(const TStrings& list);

// The page headers of a trace, in order, each from its opening quote.
std::vector<std::string> PageHeaders(const RecordingPrinter& p);

// The fixed last-write time TempDir::Write gives its files.
inline constexpr std::time_t kFixtureFileTime = 1600000000;

}  // namespace qpl::test
