#include "platform/cups_queue.h"

#include <cups/cups.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/cups_dest.h"
#include "platform/errors.h"

namespace qpl {
namespace {

std::optional<int> Number(const char* s) {
  if (!s) return std::nullopt;
  int n = 0;
  const char* end = s + std::strlen(s);
  auto [ptr, ec] = std::from_chars(s, end, n);
  if (ec != std::errc() || ptr != end || n < 1) return std::nullopt;
  return n;
}

std::optional<bool> Collation(std::string_view v) {
  if (v == "separate-documents-collated-copies" || v == "true" || v == "True") return true;
  if (v == "separate-documents-uncollated-copies" || v == "false" || v == "False") return false;
  return std::nullopt;
}

}  // namespace

CupsQueueDefaults QueueDefaultsOf(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  CupsQueueDefaults d;
  // The lpoptions, merged into the destination's options by libcups.
  auto option = [&](const char* name) {
    return cupsGetOption(name, dest->num_options, dest->options);
  };
  d.copies = Number(option("copies"));
  if (const char* v = option("sides")) d.sides = v;
  if (const char* v = option("multiple-document-handling")) d.collate = Collation(v);
  if (const char* v = option("Collate"); v && !d.collate) d.collate = Collation(v);

  // The server's job defaults for what the lpoptions leave open.
  if (!info) return d;
  if (!d.copies)
    if (ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, "copies"))
      if (int n = ippGetInteger(a, 0); n >= 1) d.copies = n;
  if (!d.sides)
    if (ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, "sides"))
      if (const char* v = ippGetString(a, 0, nullptr)) d.sides = v;
  if (!d.collate)
    if (ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, "multiple-document-handling"))
      if (const char* v = ippGetString(a, 0, nullptr)) d.collate = Collation(v);
  return d;
}

CupsQueueDefaults QueueDefaults(const std::string& queue) {
  if (queue.empty()) return {};
  try {
    return QueueDefaultsOnServer(queue);
  } catch (const PlatformError&) {
    return {};
  }
}

}  // namespace qpl
