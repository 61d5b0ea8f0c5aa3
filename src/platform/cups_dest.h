#pragma once
// For the CUPS sources of this folder only (cups_queue.cpp, cups_server.cpp):
// the queue defaults of a destination that was looked up on a connection.

#include <cups/cups.h>

#include <string>

#include "platform/cups_queue.h"

namespace qpl {

// The destination of a queue ("name" or "name/instance") at uri on the server,
// with the options the lpoptions files give it, without asking the server:
// cupsGetNamedDest asks it, and when that fails looks on other connections that
// no watchdog bounds. Freed with cupsFreeDests(1, dest); nullptr when it cannot
// be made.
cups_dest_t* LocalDest(const std::string& queue, const std::string& uri);

// The lpoptions merged into dest, over the server's job defaults in
// info (nullptr: none known).
CupsQueueDefaults QueueDefaultsOf(http_t* http, cups_dest_t* dest, cups_dinfo_t* info);

// The defaults of the queue, asked of the server on a connection of its own,
// bounded as every exchange (cups_server.h); failures are EInOutError.
CupsQueueDefaults QueueDefaultsOnServer(const std::string& queue);

}  // namespace qpl
