/*
 * Tells forms saved as text from other content by their first word, so that FormFileToText copies
 * the former and converts the rest.
 */
#include "platform/text_form.h"

#include "platform/form_converter.h"
#include "platform/runtime.h"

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

}  // namespace qpl
