#pragma once
// A text file read as lines, as the listings see it.
//
// - The file is found as ResolveHostPath finds it; messages name it as given.
// - A UTF-8 byte-order mark at the start is no text of the file.
// - A line ends at CR LF, a lone LF or a lone CR; a line end at the very end of
//   the file starts no further line. Line ends are not part of the lines.
// - Of a line, the first max_line_length characters are kept and the rest is read
//   past, so that a huge file costs no more than its lines as they are kept. A
//   character is counted as a UTF-8 character (utf8::CharLengthAt), never cut;
//   in a file that is not UTF-8 the caller cuts the few lines of more than
//   max_line_length bytes again, byte by byte, once the verdict is known.
// - The file is UTF-8 text when all of it (the byte-order mark aside) is
//   well-formed UTF-8 holding at least one byte above 7F.
//
// A file that cannot be opened is an EFOpenError "Cannot open file \"<path>\".
// <reason>", a failed read an EInOutError "Read error on \"<path>\". <reason>".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qpl {

struct LinesRead {
  bool utf8 = false;
};

// How far a read has got: bytes read so far, and the file's size when it was
// opened (a file that grows meanwhile reads past it).
using ReadProgress = std::function<void(std::uint64_t read, std::uint64_t size)>;

// Calls add for each line of the file at path, in order, and progress, when
// given, after each chunk read.
LinesRead ReadLines(std::string_view path, std::size_t max_line_length,
                    const std::function<void(std::string_view line)>& add,
                    const ReadProgress& progress = {});

}  // namespace qpl
