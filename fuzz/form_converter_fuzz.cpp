// Feeds arbitrary bytes to the form converter: it must either write text or raise
// an EStreamError, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/form_converter.h"
#include "host/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string out;
  try {
    qpl::ObjectResourceToText(std::string_view(reinterpret_cast<const char*>(data), size), out);
  } catch (const qpl::EStreamError&) {
    return 0;
  }
  // The text is bounded by the input: at most a fixed multiple of its size.
  if (out.size() > 256 * (size + 16)) std::abort();
  return 0;
}
