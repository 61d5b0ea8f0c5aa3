#pragma once
// How a Print command ended, or how far it is: what the listings report with the
// status line's text, and the front ends act on.

namespace qpl {

// How the last Print command ended. It is set together with the status line's
// text (ListingSink::ShowStatus), so that a front end asks it instead of reading the
// text, which may hold any file name.
enum class CommandOutcome {
  kNone,              // no command has run
  kRunning,           // a listing is under way: the status line names its file
  kDone,              // "Done!"
  kMissingForm,       // "<form> file not find!"
  kConversionFailed,  // "Unexpected ERROR!": the form could not be converted
  kRefused,           // "Can't print this file...": no listing prints its kind
  kCancelled,         // a dialog was cancelled: nothing printed, the text as it was
  kStopped,           // "Stopped": RequestStop ended it
  kFailed,            // a failure ended it; the front end shows its message
};

}  // namespace qpl
