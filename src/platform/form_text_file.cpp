#include "platform/form_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/runtime.h"
#include "platform/text_form.h"

namespace qpl {
namespace {

// Opens a new file exclusively: under name itself, else under a unique name made
// from name + ".XXXXXX". An empty descriptor (errno set) when neither works.
FileDescriptor CreateExclusive(const std::string& name, bool unique, std::string& created) {
  if (!unique) {
    FileDescriptor fd = OpenFile(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd.Valid()) created = name;
    return fd;
  }
  std::string pattern = name + ".XXXXXX";
  FileDescriptor fd = CreateUniqueFile(pattern);
  if (fd.Valid()) created = pattern;
  return fd;
}

}  // namespace

FormTextFile FormTextFile::Convert(const std::string& form_path,
                                   const std::string& preferred_path) {
  const std::size_t slash = preferred_path.find_last_of('/');
  const std::string base =
      slash == std::string::npos ? preferred_path : preferred_path.substr(slash + 1);
  const std::string in_tmp = TemporaryFolder() + "/" + base;
  std::string created;
  FileDescriptor fd = CreateExclusive(preferred_path, false, created);
  const int first_error = errno;
  if (!fd.Valid()) fd = CreateExclusive(preferred_path, true, created);
  if (!fd.Valid()) fd = CreateExclusive(in_tmp, true, created);
  if (!fd.Valid())
    throw EStreamError("Cannot create file \"" + preferred_path + "\". " +
                       SystemReason(first_error));
  FormTextFile file(created);  // from here on the file is removed on failure

  // The text form goes into the file as it is read: a large text form is never
  // held whole.
  auto write = [&](std::string_view text) {
    if (const int error = WriteAll(fd.Get(), text))
      throw EStreamError("Cannot write file \"" + created + "\". " + SystemReason(error));
  };
  try {
    FormFileToText(form_path, write);
  } catch (const EOutputDropped&) {
    throw;  // the form is the command's output, or a stop: no conversion failure, the end
  } catch (const EStreamError&) {
    throw;
  } catch (const PlatformError& e) {
    throw EStreamError(e.what());
  }
  if (const int error = fd.Close())
    throw EStreamError("Cannot write file \"" + created + "\". " + SystemReason(error));
  return file;
}

// The exchange empties the source's path, so its destructor does not unlink the file.
FormTextFile::FormTextFile(FormTextFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

FormTextFile& FormTextFile::operator=(FormTextFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

FormTextFile::~FormTextFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void FormTextFile::Erase() {
  if (path_.empty()) return;
  // The path is cleared only after a successful unlink, so after a failure the destructor tries
  // again.
  if (::unlink(path_.c_str()) != 0)
    throw EInOutError("Cannot delete " + path_ + ": " + SystemReason(errno));
  path_.clear();
}

}  // namespace qpl
