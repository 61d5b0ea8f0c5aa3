#pragma once
// The failures the platform raises. The listings catch only the ones they are
// documented to catch (the form conversion's stream errors); the front end shows
// the rest: a message box in the GUI, a line on stderr and exit status 3 in qpl-print.

#include <stdexcept>
#include <string>

namespace qpl {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed read or write of a file or of the printer text channel.
class EInOutError : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// A file that cannot be opened.
class EFOpenError : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// A stream that cannot be read as what it is meant to hold (a form file that is
// not in the binary form format, a truncated stream, a temporary file that cannot
// be created).
class EStreamError : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// A table that the database layer cannot open.
class EDatabaseError : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// A settings file that cannot be written: "Unable to write to <file>".
class EIniFileException : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// A failure after which the command's output must stay exactly as it was before
// the command: nothing it finished is kept.
class EOutputDropped : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// A file the command reads that is one of its outputs: the command ends before
// the output is touched.
class EOutputIsInput : public EOutputDropped {
 public:
  using EOutputDropped::EOutputDropped;
};

// The command was asked to stop (stop.h). signal_number is the signal that
// asked, 0 for a front end's Stop control.
class EStopped : public EOutputDropped {
 public:
  EStopped(const std::string& message, int signal_number)
      : EOutputDropped(message), signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

}  // namespace qpl
