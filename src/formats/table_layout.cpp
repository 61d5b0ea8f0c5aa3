/*
 * Copies table bytes out of memory, shortening reads that cross the end.
 */
#include "formats/table_layout.h"

#include <cstring>

namespace qpl {

std::size_t MemoryTableBytes::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
  if (offset >= bytes_.size()) return 0;
  // Cannot wrap below zero after the check above; 10 bytes at offset 8 leave 2.
  std::size_t avail = bytes_.size() - static_cast<std::size_t>(offset);
  std::size_t take = n < avail ? n : avail;
  std::memcpy(out, bytes_.data() + offset, take);
  return take;
}

}  // namespace qpl
