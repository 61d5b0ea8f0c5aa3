/*
 * Sorts a caught exception into a CommandEnding by rethrowing it and letting the catch clauses
 * match its type; a null error or a pending stop is answered before that.
 */
#include "app/command_ending.h"

#include <new>

#include "host/errors.h"
#include "host/stop.h"

namespace qpl {

namespace {

CommandEnding Stopped() {
  CommandEnding ending;
  ending.outcome = CommandOutcome::kStopped;
  ending.signal_number = StopSignal();
  return ending;
}

CommandEnding Failed(const char* message, bool keeps_finished) {
  CommandEnding ending;
  ending.outcome = CommandOutcome::kFailed;
  ending.keeps_finished = keeps_finished;
  ending.message = message;
  return ending;
}

}  // namespace

CommandEnding EndingOf(const std::exception_ptr& error) {
  if (!error || StopRequested()) return Stopped();
  try {
    std::rethrow_exception(error);
  } catch (const EStopped& e) {
    CommandEnding ending = Stopped();
    // No stop request is pending here, so the signal number comes from the exception.
    ending.signal_number = e.signal_number();
    return ending;
  } catch (const EOutputDropped& e) {
    return Failed(e.what(), false);
  } catch (const std::bad_alloc&) {
    return Failed("Out of memory", true);
  } catch (const std::exception& e) {
    // The first matching handler wins, so this general one must follow the specific ones.
    return Failed(e.what(), true);
  } catch (...) {
    return Failed("Unknown error", true);
  }
}

}  // namespace qpl
