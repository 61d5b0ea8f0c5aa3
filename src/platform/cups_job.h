#pragma once
// What each print job asks of CUPS besides its pages. What is not chosen here
// is the queue's default (QueueDefaults, cups_queue.h), so that lpoptions and
// the server's defaults hold as they do for lp.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qpl {

struct CupsJobOptions {
  // 0: the queue's default.
  int copies = 0;
  // The IPP "sides" value ("one-sided", "two-sided-long-edge",
  // "two-sided-short-edge"); empty: the queue's default.
  std::string sides;
  // Whether copies are collated; nullopt: the queue's default.
  std::optional<bool> collate;
  // Further job options as NAME=VALUE pairs, passed on as they are. The job
  // sets "media", "copies", "Collate" and "sides" from the fields above and the
  // paper: those names are not to be given here.
  std::vector<std::pair<std::string, std::string>> options;
  // Told the queue and the id of each job once the server has taken it.
  std::function<void(const std::string& queue, int id)> sent;
};

}  // namespace qpl
