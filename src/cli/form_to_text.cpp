#include "cli/form_to_text.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/text_form.h"

namespace qpl {

int FormToText(const std::string& path) {
  // Written as it is read: a large text form is never held whole.
  bool written = true;
  auto write = [&](std::string_view text) {
    if (written && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) written = false;
  };
  try {
    FormFileToText(path, write);
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "qpl-print: %s: %s\n", path.c_str(), e.what());
    return 1;
  }
  if (!written || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qpl-print: cannot write the text form to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace qpl
