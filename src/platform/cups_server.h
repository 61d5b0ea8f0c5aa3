#pragma once
// Asking the CUPS server, with a time limit, whether a queue can take a job,
// before a job is started, and whether a job that was sent arrived.
//
// Every exchange with the server is bounded by CupsTimeout(): 30 seconds, or
// the whole seconds in QPL_CUPS_TIMEOUT. A server that does not answer within it
// (stopped, overloaded) ends the exchange with a message that says so, instead
// of a wait without end.
//
// Failures are EInOutError naming the printer (or the server) and the reason:
//   CUPS cannot be reached at <server>: <reason>
//   The CUPS server <server> did not answer within <n> s
//   There is no printer "<name>"
//   No printer is available (no default printer is set)
//   The printer "<name>" is not accepting jobs[: <the server's reason>]
//   The printer "<name>" is stopped[: <the server's reason>]

#include <string>

namespace qpl {

// The time limit of one exchange with the server, in seconds.
int CupsTimeout();

// Checks that the queue (empty: the server's default) exists and takes jobs;
// returns its name.
std::string CheckCupsQueue(const std::string& name);

// After a job was handed to libcups in this thread: throws when the server did
// not take it (the last libcups call failed), naming the printer.
void CheckCupsJobSent(const std::string& printer);

// While one exists, the thread that made it must finish its exchange with the
// server within CupsTimeout() seconds; when it does not, the process says so
// on stderr, runs the cleanup given and ends with status 3. For calls into
// libraries (Qt's print engine) that wait on the server without a limit.
class CupsDeadline {
 public:
  using Cleanup = void (*)();
  explicit CupsDeadline(const std::string& printer);
  ~CupsDeadline();
  CupsDeadline(const CupsDeadline&) = delete;
  CupsDeadline& operator=(const CupsDeadline&) = delete;
  // Run before the process ends on a missed deadline (removes the spool files).
  static void SetCleanup(Cleanup cleanup);

 private:
  struct State;
  State* state_;
};

}  // namespace qpl
