#pragma once
// Where the text form of a form file goes while it is printed: a new file that
// never replaces one the program did not make, and that goes with its owner.

#include <string>
#include <utility>

namespace qpl {

// The text form of a form file, in a new file that this object owns and removes
// when it goes (on every failure path too), unless Erase removed it before.
class FormTextFile {
 public:
  // Writes the text form of the form file at form_path (converted from a binary
  // form, or a text form as it stands: FormFileToText) into a new file. The file is created
  // exclusively under preferred_path; when that name is taken (a file the program
  // did not make must not be touched) or its folder cannot be written, under a
  // fresh unique name next to it (preferred_path + ".XXXXXX"), else in the user's
  // temporary folder. Any failure (the form cannot be read or converted, no file
  // can be created or written) is an EStreamError, and no file is left.
  static FormTextFile Convert(const std::string& form_path, const std::string& preferred_path);

  FormTextFile(FormTextFile&& other) noexcept;
  FormTextFile& operator=(FormTextFile&& other) noexcept;
  FormTextFile(const FormTextFile&) = delete;
  FormTextFile& operator=(const FormTextFile&) = delete;
  ~FormTextFile();

  const std::string& Path() const { return path_; }
  // Deletes the file now; a failure is an EInOutError (and the file stays owned).
  void Erase();

 private:
  explicit FormTextFile(std::string path) : path_(std::move(path)) {}
  std::string path_;  // empty once removed or moved from
};

}  // namespace qpl
