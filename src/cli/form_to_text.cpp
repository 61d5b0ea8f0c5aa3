/*
 * Converts one form file to text on standard output and returns the exit status, 0 or 1; nothing
 * is written until the whole conversion has succeeded.
 */
#include "cli/form_to_text.h"

#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/text_form.h"

namespace qpl {

int FormToText(const std::string& path) {
  std::string text;
  try {
    FormFileToText(ReadWholeFile(path), text);
  } catch (const PlatformError& e) {
    std::fprintf(stderr, "qpl-print: %s: %s\n", path.c_str(), e.what());
    return 1;
  }
  // Output is buffered, so a full disk may show only at the flush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qpl-print: cannot write the text form to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace qpl
