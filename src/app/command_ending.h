#pragma once
// How a Print command ended, in one place for every front end.
//
// The error policy (docs/architecture.md): the platform and the listings throw
// (PlatformError and its kinds, EStopped for a stop); only the Print command's
// ending catches, and EndingOf maps what it caught to the command's outcome and
// to what the printer keeps of the command. The front ends then show it: the
// window a message box, qpl-print a line on stderr and its exit status.

#include <exception>
#include <string>

#include "engine/command_outcome.h"

namespace qpl {

// A command that did not run to its end.
struct CommandEnding {
  // kStopped or kFailed.
  CommandOutcome outcome = CommandOutcome::kFailed;
  // Whether the printer keeps the documents finished before the end (a failure
  // of a file, the printer or the server); a stop, and an output found among the
  // inputs, keep nothing: the old output stays as it was.
  bool keeps_finished = false;
  // What the front end shows for a failure; empty for a stop.
  std::string message;
  // The signal that asked for the stop; 0 for a Stop control or a failure.
  int signal_number = 0;
};

// The ending of a command that error ended, or that a stop request (stop.h)
// ended after its last page when error is null. A failure that comes while a
// stop is requested (a write that the signal interrupted) is the stop.
CommandEnding EndingOf(const std::exception_ptr& error);

}  // namespace qpl
