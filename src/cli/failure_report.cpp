#include "cli/failure_report.h"

#include <cstdio>
#include <utility>

namespace qpl::cli {

FailureReport::FailureReport(bool quiet, bool several_files, std::function<void()> before_message)
    : quiet_(quiet), several_files_(several_files), before_message_(std::move(before_message)) {}

void FailureReport::Watch(TForm1& form) {
  form.OnListingFailure = [this](const ListingFailure& failure) { Tell(failure); };
}

void FailureReport::Tell(const ListingFailure& failure) {
  // A unit without a form is the rule in a project or a set of files (a unit
  // that has no window): a note. Asked for alone, its form is what is missing.
  const bool note = failure.outcome == CommandOutcome::kMissingForm && !failure.unit.empty() &&
                    (failure.in_project || several_files_);
  if (note && quiet_) return;
  // Named by the unit, as the project names it, or by the file given.
  const std::string& name = failure.in_project ? failure.unit : argument_;
  std::string line = "qpl-print: " + name + ": " + (note ? "note: " : "");
  // "Unexpected ERROR!" alone does not say which form it was about.
  if (failure.outcome == CommandOutcome::kConversionFailed && !failure.unit.empty())
    line += failure.form + ": ";
  line += failure.message;
  if (before_message_) before_message_();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (!note) status_ = 1;
}

}  // namespace qpl::cli
