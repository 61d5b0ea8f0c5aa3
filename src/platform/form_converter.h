#pragma once
// The form converter: a binary form file (.dfm, a resource header and a component
// stream, or a bare component stream) to its text form. docs/form-format.md
// describes both formats and the exact text written.
//
// Anything that cannot be read (a truncated or damaged stream, an unknown value
// type, a length past the end, nesting deeper than kMaxFormNesting, a form saved
// as text, a foreign or empty file) raises an EStreamError naming the offset; the
// output then holds what was written before. The work is bounded by the input: a
// length is checked against the bytes left before anything is sized by it, and
// the output is at most a fixed multiple of the input's size.

#include <string>
#include <string_view>
#include <utility>

namespace qpl {

// Objects, lists, collections and collection items open at the same time.
inline constexpr int kMaxFormNesting = 64;

// Appends the text form of the binary form in input to output.
void ObjectResourceToText(std::string_view input, std::string& output);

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

// The text of a floating-point value as the text form writes it (no suffix).
// Exposed for tests.
std::string FormFloatText(long double value);

}  // namespace qpl
