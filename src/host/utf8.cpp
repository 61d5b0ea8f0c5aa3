/*
 * Checks UTF-8 by stepping through it with Decode, stopping at the first bad sequence. Validator
 * does so across pieces fed in order, carrying a cut sequence in pending_ between calls;
 * IncompleteSuffix finds such a cut by looking back from the end.
 */
#include "host/utf8.h"

#include <cstring>

namespace qpl::utf8 {

std::size_t IncompleteSuffix(std::string_view s) {
  // Back over the continuation bytes to the lead of the last character.
  std::size_t n = 0;
  // Three steps back suffice, since the longest sequence has four bytes.
  while (n < s.size() && n < 3 && IsContinuation(static_cast<unsigned char>(s[s.size() - 1 - n])))
    ++n;
  if (n == s.size()) return 0;
  const std::size_t length = SequenceLength(static_cast<unsigned char>(s[s.size() - 1 - n]));
  // For E2 82, n is 1 and the lead announces 3, so both bytes are returned.
  return length > n + 1 ? n + 1 : 0;
}

bool IsValid(std::string_view s) {
  while (!s.empty()) {
    const Sequence q = Decode(s);
    if (!q.Ok()) return false;
    s.remove_prefix(q.length);
  }
  return true;
}

void Validator::Feed(std::string_view piece) {
  if (!valid_) return;
  if (pending_size_ > 0) {
    // Complete the sequence the last piece cut, then judge it whole.
    const std::size_t want = SequenceLength(static_cast<unsigned char>(pending_[0]));
    while (pending_size_ < want && !piece.empty()) {
      pending_[pending_size_++] = piece.front();
      piece.remove_prefix(1);
    }
    const Sequence q = Decode(std::string_view(pending_, pending_size_));
    // The piece ran out first; the bytes stay pending for the next call.
    if (q.error == Error::kTruncated) return;
    if (!q.Ok() || q.length != pending_size_) {
      valid_ = false;
      return;
    }
    pending_size_ = 0;
  }
  while (!piece.empty()) {
    if (static_cast<unsigned char>(piece.front()) < 0x80) {
      piece.remove_prefix(1);
      continue;
    }
    saw_non_ascii_ = true;
    const Sequence q = Decode(piece);
    if (q.error == Error::kTruncated) {
      // Truncated means fewer bytes than the lead announces, so at most three are copied.
      std::memcpy(pending_, piece.data(), piece.size());
      pending_size_ = piece.size();
      return;
    }
    if (!q.Ok()) {
      valid_ = false;
      return;
    }
    piece.remove_prefix(q.length);
  }
}

}  // namespace qpl::utf8
