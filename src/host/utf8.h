#pragma once
// UTF-8 as this program reads it: one decoder for every place that needs one.
//
// A well-formed sequence is strict UTF-8: an ASCII byte, or a lead byte C2..F4
// followed by the continuation bytes (80..BF) it announces, giving a scalar
// value in its shortest form. C0, C1 and F5..FF lead nothing; overlong forms,
// the surrogates D800..DFFF and values above 10FFFF are not well-formed.
//
// Decode tells the callers that must be lenient why a sequence is not: a lead
// byte with all its continuation bytes still yields its value and its whole
// length, so that such a caller can take it (the form converter decodes that
// far and no further), while a byte that starts nothing usable stands alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qpl::utf8 {

constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes a well-formed sequence with this first byte takes: 1 for ASCII, 2 for
// C2..DF, 3 for E0..EF, 4 for F0..F4; 0 for a byte that starts no sequence (a
// continuation byte, C0, C1, F5..FF).
constexpr std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

enum class Error : std::uint8_t {
  kNone,
  // Lead and continuation bytes all there, but the value is not allowed.
  kOverlong,
  kSurrogate,
  kTooLarge,
  // A byte that starts no sequence, or a lead byte followed by a byte that is no
  // continuation.
  kIllFormed,
  // A lead byte whose continuation bytes run into the end of the input, so far
  // all of them continuation bytes: more input may complete it.
  kTruncated,
};

struct Sequence {
  char32_t code_point;  // the value; for a byte that stands alone, the byte
  std::uint8_t length;  // bytes taken: 1 for a byte that stands alone
  Error error;
  constexpr bool Ok() const { return error == Error::kNone; }
};

// The sequence at the start of s, which must not be empty. A value error
// (overlong, surrogate, too large) keeps the value the bits give and the whole
// length; any other failure takes the first byte alone.
constexpr Sequence Decode(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t length = SequenceLength(lead);
  if (length == 1) return {lead, 1, Error::kNone};
  if (length == 0) return {lead, 1, Error::kIllFormed};
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= s.size()) return {lead, 1, Error::kTruncated};
    const auto b = static_cast<unsigned char>(s[k]);
    if (!IsContinuation(b)) return {lead, 1, Error::kIllFormed};
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  Error error = Error::kNone;
  if (cp < kSmallest[length])
    error = Error::kOverlong;
  else if (cp >= 0xD800 && cp <= 0xDFFF)
    error = Error::kSurrogate;
  else if (cp > 0x10FFFF)
    error = Error::kTooLarge;
  return {cp, static_cast<std::uint8_t>(length), error};
}

// Bytes of the character that starts at s[i] as a segmenting caller draws it:
// the byte and the continuation bytes that follow it, no more than its lead
// announces; 1 for a byte that starts no sequence. Every byte of a text belongs
// to exactly one such character.
constexpr std::size_t CharLengthAt(std::string_view s, std::size_t i) {
  const std::size_t want = SequenceLength(static_cast<unsigned char>(s[i]));
  std::size_t n = 1;
  while (n < want && i + n < s.size() && IsContinuation(static_cast<unsigned char>(s[i + n]))) ++n;
  return n;
}

// Bytes of the first n characters of s, each as CharLengthAt takes it: a cut
// there never falls inside a character. All of s when it has fewer.
constexpr std::size_t PrefixOfChars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; chars < n && i < s.size(); ++chars) i += CharLengthAt(s, i);
  return i;
}

// Bytes at the end of s that begin a sequence whose continuation bytes have
// not all come yet; 0 when s ends with a whole character.
std::size_t IncompleteSuffix(std::string_view s);

// True when all of s is well-formed.
bool IsValid(std::string_view s);

// Whether a text that comes in pieces is well-formed, sequences cut between
// pieces included.
class Validator {
 public:
  void Feed(std::string_view piece);
  // The verdict once everything was fed: a sequence still open is not valid.
  bool Valid() const { return valid_ && pending_size_ == 0; }
  // True when a byte above 7F was seen.
  bool SawNonAscii() const { return saw_non_ascii_; }

 private:
  bool valid_ = true;
  bool saw_non_ascii_ = false;
  char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace qpl::utf8
