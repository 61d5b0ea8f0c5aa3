#pragma once
// A request to stop the running command, from a signal (qpl-print's SIGINT,
// SIGTERM and SIGHUP) or from a Stop control of a front end.
//
// RequestStop only sets a flag, so it may be called from a signal handler. The
// command notices the request where it processes messages (every page, every
// loaded chunk of a file, every written block of a job) and ends with EStopped;
// everything it had made is released on the way out as after any failure, but
// nothing it printed is kept: the old output stays as it was. A front end with
// a Stop control calls ClearStopRequest before it starts a command.

#include "host/errors.h"

namespace qpl {

// Asks the running command to stop; signal_number as in EStopped. Safe in a
// signal handler.
void RequestStop(int signal_number = 0);
bool StopRequested();
// The signal that asked for the stop; 0 for a Stop control or no request.
int StopSignal();
// Forgets a request, before a new command starts.
void ClearStopRequest();
// Throws EStopped when a stop has been requested.
void ThrowIfStopRequested();

// SIGINT, SIGTERM and SIGHUP request a stop from now on. The handlers do not
// restart interrupted calls, so that a wait on a device or the print server ends
// at once and the request is seen.
void StopOnSignals();

}  // namespace qpl
