/*
 * Computes MD5 digests of bytes given at once or in pieces, and writes them as hexadecimal text.
 * Update passes whole 64-byte blocks to Block, which folds them into state_, and keeps the rest in
 * pending_; length_ counts the bytes so far and thereby tells how many are pending. Final pads and
 * finishes a copy, so more bytes can be added after a digest was taken.
 */
#include "pdf/pdf_digest.h"

#include <algorithm>
#include <cstring>

namespace qpl {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n has to stay within 1 to 31, as a shift by 32 is undefined; kShift holds 4 to 23.
std::uint32_t Rotate(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Md5::Block(const unsigned char* block) {
  std::uint32_t m[16];
  for (std::size_t i = 0; i < 16; ++i) {
    const unsigned char* word = block + 4 * i;
    m[i] = std::uint32_t{word[0]} | std::uint32_t{word[1]} << 8 | std::uint32_t{word[2]} << 16 |
           std::uint32_t{word[3]} << 24;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // The four rounds one after the other, each unrolled, so that every step's
  // word and rotation are constants.
  auto step = [&](std::uint32_t f, int i, int g) {
    // The old d is kept because d is overwritten before a takes it; f was computed from the old b,
    // c and d before the call.
    const std::uint32_t next = d;
    d = c;
    c = b;
    b = b + Rotate(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  };
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i);
#pragma GCC unroll 16
  for (int i = 16; i < 32; ++i) step((d & b) | (~d & c), i, (5 * i + 1) % 16);
#pragma GCC unroll 16
  for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) % 16);
#pragma GCC unroll 16
  for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) % 16);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(std::string_view bytes) {
  auto data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  // Read before length_ grows: after 70 bytes, 6 are pending and the next 58 complete a block.
  std::size_t used = static_cast<std::size_t>(length_ % 64);
  length_ += size;
  if (used > 0) {
    const std::size_t take = std::min(size, 64 - used);
    std::memcpy(pending_ + used, data, take);
    data += take;
    size -= take;
    used += take;
    if (used < 64) return;
    Block(pending_);
  }
  for (; size >= 64; data += 64, size -= 64) Block(data);
  if (size > 0) std::memcpy(pending_, data, size);
}

Md5::Digest Md5::Final() const {
  Md5 copy = *this;
  const std::uint64_t bits = length_ * 8;
  std::string tail(1, '\x80');
  // The 0x80, the zeros and the 8 length bytes must end exactly on a block: 55 pending bytes need
  // no zeros (55+1+8 = 64), 56 need 63 and spill into a second block (56+1+63+8 = 128).
  tail.append((119 - length_ % 64) % 64, '\0');
  for (int i = 0; i < 8; ++i) tail += static_cast<char>((bits >> (8 * i)) & 0xFF);
  copy.Update(tail);
  Digest out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<unsigned char>(copy.state_[i] >> (8 * j));
  return out;
}

Md5::Digest Md5Of(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes);
  return md5.Final();
}

std::string HexOf(const Md5::Digest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : digest) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace qpl
