#pragma once
// Forms saved as text. Delphi has saved forms as text by default since version 5
// and Lazarus always does (.lfm); such a file already is the text form that the
// form listing prints, so it is taken as it stands instead of converted.

#include <functional>
#include <string>
#include <string_view>

namespace qpl {

// True when content, after an optional UTF-8 byte-order mark and blanks (spaces,
// tabs, line ends), starts with "object", "inherited" or "inline" in any letter
// case, followed by a space or a tab.
bool IsTextForm(std::string_view content);

// Appends the text form of a form file's content to output: a text form as it
// stands, byte for byte; anything else through ObjectResourceToText, so that
// what is neither a binary form nor a text form is an EStreamError.
void FormFileToText(std::string_view content, std::string& output);

// Gives the text form of the form file at path to write, in parts: a text form
// as it stands, in blocks as it is read, so that memory stays flat however
// large it is; a binary form (read whole) converted. The file is found and
// opened as ReadWholeFile does (runtime.h): EFOpenError, EOutputIsInput; a read
// failure is an EInOutError, a form that is neither kind an EStreamError; what
// write throws goes through.
void FormFileToText(std::string_view path, const std::function<void(std::string_view)>& write);

}  // namespace qpl
