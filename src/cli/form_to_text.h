#pragma once
// qpl-print --form-to-text FILE: the text form of a form file on standard output:
// a binary form converted, a form saved as text unchanged.

#include <string>

namespace qpl {

// Writes the text form of the form file at path to standard output. Returns 0,
// or 1 with the reason on standard error when the file cannot be read or is
// neither a binary form nor a text form.
int FormToText(const std::string& path);

}  // namespace qpl
