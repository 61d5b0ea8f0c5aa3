/*
 * Works out a queue's copies, sides and collation, taking the lpoptions first and the server's job
 * defaults only for what they leave open. LocalDest builds a destination without a server exchange
 * and merges the lpoptions files into its options. QueueDefaultsOf reads a destination's options
 * as they stand, so the merge has to come before it. QueueDefaults turns a PlatformError into an
 * empty result, which its caller cannot tell from a queue that sets nothing.
 */
#include "platform/cups_queue.h"

#include <cups/cups.h>

#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/cups_dest.h"
#include "platform/errors.h"

namespace qpl {
namespace {

// The whole string must be a decimal number of at least 1: "2" gives 2, while "2x", "0", an empty
// string and a value too large for int give nullopt, which leaves the choice to the next source.
std::optional<int> Number(const char* s) {
  if (!s) return std::nullopt;
  int n = 0;
  const char* end = s + std::strlen(s);
  auto [ptr, ec] = std::from_chars(s, end, n);
  if (ec != std::errc() || ptr != end || n < 1) return std::nullopt;
  return n;
}

// Takes the IPP keywords as well as the words of the Collate option; another value gives nullopt,
// so that a later source can still decide.
std::optional<bool> Collation(std::string_view v) {
  if (v == "separate-documents-collated-copies" || v == "true" || v == "True") return true;
  if (v == "separate-documents-uncollated-copies" || v == "false" || v == "False") return false;
  return std::nullopt;
}

// The options an lpoptions file gives the queue (name, instance), over those
// in *options: the lines "Dest name[/instance] options" and "Default
// name[/instance] options", the name in any letter case.
void ReadLpOptions(const std::string& path, const std::string& name, const std::string& instance,
                   int* num_options, cups_option_t** options) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, dest;
    if (!(words >> kind >> dest)) continue;
    if (strcasecmp(kind.c_str(), "Dest") != 0 && strcasecmp(kind.c_str(), "Default") != 0) continue;
    const std::size_t slash = dest.find('/');
    const std::string dest_name = dest.substr(0, slash);
    const std::string dest_instance = slash == std::string::npos ? "" : dest.substr(slash + 1);
    // The instance must match exactly, letter case included: a line for "office/draft" does not
    // apply to "office", nor the other way round.
    if (strcasecmp(dest_name.c_str(), name.c_str()) != 0 || dest_instance != instance) continue;
    // Parsing adds to the options gathered so far and replaces one of the same name, so the later
    // line wins.
    std::string rest;
    std::getline(words, rest);
    *num_options = cupsParseOptions(rest.c_str(), *num_options, options);
  }
}

}  // namespace

cups_dest_t* LocalDest(const std::string& queue, const std::string& uri) {
  const std::size_t slash = queue.find('/');
  const std::string name = queue.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : queue.substr(slash + 1);
  cups_dest_t* dests = nullptr;
  const int count =
      cupsAddDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), 0, &dests);
  if (count != 1 || !dests) return nullptr;
  cups_dest_t* dest = dests;
  dest->num_options =
      cupsAddOption("printer-uri-supported", uri.c_str(), dest->num_options, &dest->options);
  // The system's lpoptions, then the user's, as lp reads them.
  const char* root = std::getenv("CUPS_SERVERROOT");
  ReadLpOptions(std::string(root && *root ? root : "/etc/cups") + "/lpoptions", name, instance,
                &dest->num_options, &dest->options);
  // Read second, so that the user's value replaces the system's for the same option.
  if (const char* home = std::getenv("HOME"); home && *home)
    ReadLpOptions(std::string(home) + "/.cups/lpoptions", name, instance, &dest->num_options,
                  &dest->options);
  return dest;
}

CupsQueueDefaults QueueDefaultsOf(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  CupsQueueDefaults d;
  // The lpoptions, merged into the destination's options by libcups.
  auto option = [&](const char* name) {
    return cupsGetOption(name, dest->num_options, dest->options);
  };
  d.copies = Number(option("copies"));
  if (const char* v = option("sides")) d.sides = v;
  if (const char* v = option("multiple-document-handling")) d.collate = Collation(v);
  // Collate counts only when multiple-document-handling was absent or had a value Collation does
  // not know.
  if (const char* v = option("Collate"); v && !d.collate) d.collate = Collation(v);

  // The server's job defaults for what the lpoptions leave open.
  if (!info) return d;
  // A value that Number refused counts as open too: copies=0 in the lpoptions ends up with the
  // server's default.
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
