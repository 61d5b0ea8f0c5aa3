#pragma once
// MD5 (RFC 1321), the digest PDF names its files and checks its embedded
// files by: the file identifier of the trailer and an embedded file's
// /CheckSum. Not for security: two different files may share one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qpl {

class Md5 {
 public:
  using Digest = std::array<unsigned char, 16>;

  void Update(std::string_view bytes);
  // The digest of everything added; the state is left as it was, so more may
  // be added and a later digest taken.
  Digest Final() const;

 private:
  void Block(const unsigned char* block);

  std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint64_t length_ = 0;  // bytes added
  unsigned char pending_[64] = {};
};

Md5::Digest Md5Of(std::string_view bytes);
// The digest as 32 upper-case hexadecimal digits.
std::string HexOf(const Md5::Digest& digest);

}  // namespace qpl
