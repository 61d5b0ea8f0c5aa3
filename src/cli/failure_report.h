#pragma once
// The failures of the listings of one qpl-print command, said on stderr as they
// happen. The status line keeps only the last listing's message, so a form that
// failed early in a project would otherwise go unsaid.

#include <functional>
#include <string>

#include "app/form1.h"

namespace qpl::cli {

class FailureReport {
 public:
  // quiet: no notes ("qpl-print: <unit>: note: <form> file not find!").
  // several_files: the command prints more than one file, so a
  // unit without a form is one of many. before_message: called before each
  // line written (the terminal's status and progress bar make way for it).
  FailureReport(bool quiet, bool several_files, std::function<void()> before_message);

  // Tells the failures of form's listings from now on; the file given on the
  // command line that prints is argument.
  void Watch(TForm1& form);
  void StartFile(const std::string& argument) { argument_ = argument; }

  // True when outcome, a Print command's ending, was already said.
  static bool Said(CommandOutcome outcome) {
    return outcome == CommandOutcome::kMissingForm || outcome == CommandOutcome::kConversionFailed;
  }
  // The exit status the failures said so far make: 0 or 1.
  int Status() const { return status_; }

 private:
  void Tell(const ListingFailure& failure);

  const bool quiet_;
  const bool several_files_;
  const std::function<void()> before_message_;
  std::string argument_;
  int status_ = 0;
};

}  // namespace qpl::cli
