// Feeds arbitrary bytes to both table header readers: each must either return a
// field list or raise an EDatabaseError, never crash, hang or read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dbase_reader.h"
#include "platform/errors.h"
#include "platform/paradox_reader.h"
#include "platform/table.h"

namespace {

void Check(qpl::TableLayout (*read)(const qpl::TableBytes&), const qpl::TableBytes& bytes) {
  qpl::TableLayout layout;
  try {
    layout = read(bytes);
  } catch (const qpl::EDatabaseError&) {
    return;
  }
  // Every column comes from its own descriptor in the header.
  if (layout.columns.size() > bytes.Size()) std::abort();
  for (const qpl::TableColumn& c : layout.columns) {
    if (c.size < 0) std::abort();
    if (qpl::DefaultDisplayWidth(c.type, c.size) < 0) std::abort();
    (void)qpl::DecodeFieldName(c.name, layout.code_page);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qpl::MemoryTableBytes bytes(std::string(reinterpret_cast<const char*>(data), size));
  Check(qpl::ReadParadoxLayout, bytes);
  Check(qpl::ReadDBaseLayout, bytes);
  return 0;
}
