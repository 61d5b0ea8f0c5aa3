// Reads the unit search path of a Lazarus project file from any bytes: the
// reader must end, and every folder it gives is made of the file's characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listings/lazarus_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view lpi(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  for (const std::string& folder : qpl::LazarusUnitFolders(lpi)) {
    // Decoded entities only get shorter, and an entry is never empty.
    if (folder.empty()) __builtin_trap();
    total += folder.size();
  }
  if (total > size) __builtin_trap();
  return 0;
}
