// Checks the UTF-8 decoder against itself on any bytes: a well-formed sequence
// spells its value back byte for byte, the validator gives the same verdict
// whatever the text is cut into, and the drawn characters cover every byte once.
// The first byte picks where the text is cut; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/utf8.h"

namespace {

std::string Encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace qpl::utf8;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  bool valid = true;
  for (std::string_view rest = text; !rest.empty();) {
    const Sequence q = Decode(rest);
    Check(q.length >= 1 && q.length <= 4 && q.length <= rest.size());
    if (q.Ok()) {
      Check(q.code_point <= 0x10FFFF && (q.code_point < 0xD800 || q.code_point > 0xDFFF));
      Check(Encode(q.code_point) == rest.substr(0, q.length));
    } else {
      valid = false;
    }
    rest.remove_prefix(q.length);
  }
  Check(valid == IsValid(text));

  const std::size_t cut = data[0] % (text.size() + 1);
  Validator v;
  v.Feed(text.substr(0, cut));
  v.Feed(text.substr(cut));
  Check(v.Valid() == valid);

  std::size_t covered = 0;
  while (covered < text.size()) covered += CharLengthAt(text, covered);
  Check(covered == text.size());
  Check(IncompleteSuffix(text) <= 3);
  return 0;
}
