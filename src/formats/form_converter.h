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

namespace qpl {

// Objects, lists, collections and collection items open at the same time.
inline constexpr int kMaxFormNesting = 64;

// Appends the text form of the binary form in input to output.
void ObjectResourceToText(std::string_view input, std::string& output);

}  // namespace qpl
