// Reads the uses clause of a Lazarus program and the contains clause of a package
// from any bytes: the reader must end, in one pass, whatever the comments,
// directives, quotes and names. The same bytes, line by line, go through the
// project line rule of a .dpr.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listings/uses_clause.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  for (std::string_view keyword : {"uses", "contains"}) {
    std::size_t total = 0;
    for (const qpl::ClauseUnit& unit : qpl::ReadUnitClause(source, keyword))
      total += unit.name.size() + (unit.path ? unit.path->size() : 0);
    // Every name and path is a part of the source: together never longer.
    if (total > size) __builtin_trap();
  }
  qpl::OpenComment comment = qpl::OpenComment::kNone;
  for (std::size_t start = 0; start <= size;) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = size;
    const std::string_view line = source.substr(start, end - start);
    // A name is a part of its line, between its quotes.
    if (auto name = qpl::ProjectLineUnit(line, comment); name && name->size() + 2 > line.size())
      __builtin_trap();
    start = end + 1;
  }
  return 0;
}
