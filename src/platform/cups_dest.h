#pragma once
// For the CUPS sources of this folder only (cups_queue.cpp, cups_server.cpp):
// the queue defaults of a destination that was looked up on a connection.

#include <cups/cups.h>

#include "platform/cups_queue.h"

namespace qpl {

// The lpoptions merged into dest by libcups, over the server's job defaults in
// info (nullptr: none known).
CupsQueueDefaults QueueDefaultsOf(http_t* http, cups_dest_t* dest, cups_dinfo_t* info);

}  // namespace qpl
