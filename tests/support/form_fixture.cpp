/*
 * Gives tests temporary folders, a working folder that is put back and a form wired to recording
 * services, with helpers that turn files, lists and traces into values easy to compare. TempDir
 * and WorkingFolder undo their effect in their destructors. FormFixture scripts the dialog answers
 * first and then clicks the form's button, so a Print command runs without a user.
 */
#include "support/form_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/time.h>
#include <utime.h>
#include <fstream>
#include <random>

#include <algorithm>
#include <sstream>

namespace qpl::test {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator gives its entries in no specified order, so the sort is what makes the
  // result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListEntries(const TStrings& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.Count(); ++i) entries.push_back(Listings::ListEntry(list, i));
  return entries;
}

std::string NumberedLines(int n, std::size_t width) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string line = "L" + std::to_string(i + 1);
    if (line.size() < width) line += std::string(width - line.size(), 'x');
    s += line + "\n";
  }
  return s;
}

std::vector<std::string> PageHeaders(const RecordingPrinter& p) {
  std::vector<std::string> out;
  for (const auto& l : p.Grep("text "))
    if (l.find("[UNIT PAGE") != std::string::npos) out.push_back(l.substr(l.find('"')));
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    auto p = std::filesystem::temp_directory_path() /
             ("qpl-test-" + std::to_string(rd()) + std::to_string(rd()));
    // create_directory returns false when the folder exists already; another random name is then
    // tried, so a folder in use is not taken over.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions from the folder, and its entries could then not be removed.
  // The error code keeps both calls from throwing in a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  {
    // The stream has to close, at the end of this scope, before utime: bytes flushed later would
    // change the file time again.
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  struct utimbuf times {
    kFixtureFileTime, kFixtureFileTime
  };
  ::utime(p.c_str(), &times);
  return p.string();
}

WorkingFolder::WorkingFolder() : saved_(GetDir()) {}

WorkingFolder::~WorkingFolder() { (void)::chdir(saved_.c_str()); }

void WorkingFolder::ChangeTo(const std::string& folder) {
  ASSERT_EQ(::chdir(folder.c_str()), 0) << folder;
}

// The services are members of the base, built before form and destroyed after it, so the pointers
// in Services() stay valid for the form's whole life.
FormFixture::FormFixture() : form(std::make_unique<TForm1>(Services())) {
  form->CheckBox2.SetChecked(true);
  form->CheckBox3.SetChecked(true);
}

void FormFixture::Print(const std::string& path) {
  open_dialog.answer = path;
  print_dialog.answer = true;
  form->BitBtn1Click();
}

}  // namespace qpl::test
