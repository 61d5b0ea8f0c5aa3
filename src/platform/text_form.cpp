#include "platform/text_form.h"

#include <cstddef>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/form_converter.h"
#include "platform/runtime.h"
#include "platform/stop.h"

namespace qpl {

bool IsTextForm(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  const std::size_t start = content.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  content.remove_prefix(start);
  for (std::string_view word : {"OBJECT", "INHERITED", "INLINE"}) {
    // A byte must follow the word, which keeps the index below in range; "object" alone is no
    // form.
    if (content.size() <= word.size()) continue;
    if (UpperCase(content.substr(0, word.size())) != word) continue;
    const char next = content[word.size()];
    if (next == ' ' || next == '\t') return true;
  }
  return false;
}

void FormFileToText(std::string_view content, std::string& output) {
  if (IsTextForm(content)) {
    output.append(content);
  } else {
    ObjectResourceToText(content, output);
  }
}

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;

// Whether the start of a file is enough to tell a text form: a byte that is no
// blank after the byte-order mark, and the longest keyword's length after it.
bool StartIsKnown(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && head.size() - start > 10;
}

}  // namespace

void FormFileToText(std::string_view path, const std::function<void(std::string_view)>& write) {
  const auto resolved = ResolveHostPath(path);
  const std::string name = resolved ? *resolved : std::string(path);
  FileDescriptor fd = OpenInputFile(name, path);
  std::string block(kBlock, '\0');
  // The next block of the file into block; false at its end.
  auto read = [&]() -> bool {
    ThrowIfStopRequested();
    const ssize_t n = ReadSome(fd.Get(), block.data(), block.size());
    if (n < 0)
      throw EInOutError("Cannot read file \"" + std::string(path) + "\". " + SystemReason(errno));
    block.resize(static_cast<std::size_t>(n));
    const bool more = n > 0;
    return more;
  };
  std::string head;
  while (!StartIsKnown(head) && read()) {
    head += block;
    block.resize(kBlock);
  }
  if (!IsTextForm(head)) {
    // A binary form is converted whole: read the rest.
    while (read()) {
      head += block;
      block.resize(kBlock);
    }
    std::string text;
    ObjectResourceToText(head, text);
    write(text);
    return;
  }
  write(head);
  head = std::string();
  while (read()) {
    write(block);
    block.resize(kBlock);
  }
}

}  // namespace qpl
