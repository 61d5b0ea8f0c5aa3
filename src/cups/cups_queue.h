#pragma once
// What a CUPS queue gives a job that does not choose for itself, as lp applies
// it: the user's and the system's lpoptions for the queue, over the server's
// job defaults (lpadmin -o copies-default=2 and the like). Needs no server to be
// asked for nothing: an unknown queue, an unreachable server or one that does
// not answer within CupsTimeout() (cups_server.h) gives no defaults.

#include <optional>
#include <string>

namespace qpl {

struct CupsQueueDefaults {
  std::optional<int> copies;
  // The IPP "sides" value: "one-sided", "two-sided-long-edge", "two-sided-short-edge".
  std::optional<std::string> sides;
  // Whether copies are collated.
  std::optional<bool> collate;
};

CupsQueueDefaults QueueDefaults(const std::string& queue);

}  // namespace qpl
