#pragma once
// A bounded reader over a byte view. Every read checks the bytes left first, so a
// length taken from the data can never carry a read (or an allocation sized by
// it) past the end. A read that does not fit raises an EStreamError naming the
// offset where the missing data begins.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/errors.h"

namespace qpl {

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  std::size_t Offset() const { return pos_; }
  std::size_t Left() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

  // The next byte without consuming it.
  std::uint8_t Peek(const char* what) const {
    Need(1, what);
    return static_cast<std::uint8_t>(data_[pos_]);
  }

  std::uint8_t U8(const char* what) {
    Need(1, what);
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Little(2, what)); }
  std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Little(4, what)); }
  std::uint64_t U64(const char* what) { return Little(8, what); }

  // n bytes as a view into the data.
  std::string_view Bytes(std::size_t n, const char* what) {
    Need(n, what);
    std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }

  // A length byte and that many bytes.
  std::string_view ShortString(const char* what) {
    std::size_t n = U8(what);
    return Bytes(n, what);
  }

  // Bytes up to a zero byte, which is consumed and not returned.
  std::string_view ZeroTerminated(const char* what) {
    std::size_t end = data_.find('\0', pos_);
    if (end == std::string_view::npos) Fail(what, pos_);
    std::string_view out = data_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return out;
  }

  [[noreturn]] static void Fail(const char* what, std::size_t offset) {
    throw EStreamError(std::string("Cannot read ") + what + " at offset " + std::to_string(offset));
  }

  [[noreturn]] void Fail(const char* what) const { Fail(what, pos_); }

 private:
  void Need(std::size_t n, const char* what) const {
    if (n > Left()) Fail(what, pos_);
  }

  std::uint64_t Little(std::size_t n, const char* what) {
    Need(n, what);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
    pos_ += n;
    return v;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace qpl
