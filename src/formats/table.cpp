#include "formats/table.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "formats/dbase_reader.h"
#include "formats/paradox_reader.h"
#include "host/errors.h"
#include "host/file_io.h"
#include "host/runtime.h"

namespace qpl {
namespace {

// A table file opened for reading only; the descriptor never allows a write.
class FileTableBytes : public TableBytes {
 public:
  FileTableBytes(const std::string& host_path, const std::string& shown_name)
      // Not waiting at open: a FIFO is refused below, not read from.
      : name_(shown_name), fd_(OpenFile(host_path, O_RDONLY | O_NONBLOCK)) {
    if (!fd_.Valid()) Fail("cannot be opened", errno);
    const int error = CheckRegularFile(fd_.Get(), &size_);
    if (error == ENODEV) throw EDatabaseError("Cannot open table " + name_ + ": not a file");
    if (error != 0) Fail("cannot be read", error);
    // A table that is the command's output ends the command before it is written.
    struct stat st {};
    if (::fstat(fd_.Get(), &st) == 0)
      if (auto output = ProtectedOutputName(st.st_dev, st.st_ino))
        throw EOutputIsInput("\"" + name_ + "\" is the output file \"" + *output +
                             "\"; the command ends before it is written");
  }

  std::uint64_t Size() const override { return size_; }

  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) const override {
    const ssize_t got = ReadFullAt(fd_.Get(), out, n, offset);
    if (got < 0) throw EDatabaseError("read error (" + SystemReason(errno) + ")");
    return static_cast<std::size_t>(got);
  }

 private:
  [[noreturn]] void Fail(const char* what, int error) {
    throw EDatabaseError("Cannot open table " + name_ + ": the file " + what + " (" +
                         SystemReason(error) + ")");
  }

  std::string name_;
  FileDescriptor fd_;
  std::uint64_t size_ = 0;
};

bool IsDBaseName(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  std::size_t sep = name.find_last_of("\\/:");
  if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return false;
  return UpperCase(name.substr(dot)) == ".DBF";
}

// Closes an iconv descriptor on every way out.
struct Converter {
  iconv_t cd;
  explicit Converter(const std::string& from) : cd(::iconv_open("CP1252", from.c_str())) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace

std::string DecodeFieldName(std::string_view name, int code_page) {
  if (code_page == 0 || code_page == 1252) return std::string(name);
  bool ascii = true;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) return std::string(name);

  // iconv knows the Macintosh Roman code page by its name, the others by number.
  Converter conv(code_page == 10000 ? std::string("MACINTOSH") : "CP" + std::to_string(code_page));
  if (!conv.ok()) return std::string(name);  // a code page this host does not know
  std::string out;
  std::string in(name);
  char* src = in.data();
  std::size_t left = in.size();
  char buf[64];
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    std::size_t r = ::iconv(conv.cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A byte that does not decode, or a character Windows-1252 lacks.
      out += '?';
      ++src;
      --left;
      ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

int DefaultDisplayWidth(TFieldType type, int size) {
  switch (type) {
    case ftString:
      return size;
    case ftBoolean:
      return 5;
    default:
      return 10;
  }
}

void TTable::SetActive(bool active) {
  if (!active) {
    fields_.clear();
    active_ = false;
    return;
  }
  if (active_) return;
  auto host = ResolveHostPath(TableName);
  if (!host) throw EDatabaseError("Cannot open table " + TableName + ": the file does not exist");
  FileTableBytes bytes(*host, TableName);
  TableLayout layout;
  try {
    // One table at a time in the process: the Paradox library keeps state of
    // its own, and listings laid out on several threads open tables.
    static std::mutex readers;
    std::lock_guard<std::mutex> lock(readers);
    layout = IsDBaseName(TableName) ? ReadDBaseLayout(bytes) : ReadParadoxLayout(bytes);
  } catch (const EDatabaseError& e) {
    throw EDatabaseError("Cannot open table " + TableName + ": " + e.what());
  }
  std::vector<TField> fields;
  fields.reserve(layout.columns.size());
  for (const TableColumn& c : layout.columns) {
    TField f;
    f.DataType = c.type;
    f.DisplayWidth = DefaultDisplayWidth(c.type, c.size);
    f.DisplayLabel = DecodeFieldName(c.name, layout.code_page);
    fields.push_back(std::move(f));
  }
  fields_ = std::move(fields);
  active_ = true;
}

}  // namespace qpl
