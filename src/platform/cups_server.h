#pragma once
// The exchanges with the CUPS server: whether a queue can take a job, what the
// job asks of it, and the job itself, sent from a PDF file.
//
// Every exchange with the server is bounded by CupsTimeout(): 30 seconds, or
// the whole seconds in QPL_CUPS_TIMEOUT. A server that does not answer within it
// (stopped, overloaded) ends the exchange with a message that says so, instead
// of a wait without end; nothing ends the process.
//
// Failures are EInOutError naming the printer (or the server) and the reason:
//   CUPS cannot be reached at <server>: <reason>
//   The CUPS server <server> did not answer within <n> s
//   There is no printer "<name>"
//   No printer is available (no default printer is set)
//   The printer "<name>" is not accepting jobs[: <the server's reason>]
//   The printer "<name>" is stopped[: <the server's reason>]
//   The printer "<name>" cannot print <sides>
//   The printer "<name>" cannot take the job: <the server's reason>
//   The print job on printer "<name>" failed[: <reason>]

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups_job.h"
#include "platform/paper.h"

namespace qpl {

// The time limit of one exchange with the server, in seconds.
int CupsTimeout();

// Checks that the queue (empty: the server's default) exists and takes jobs;
// returns its name.
std::string CheckCupsQueue(const std::string& name);

// What a job on a queue asks for and where its pages may be drawn.
struct CupsJobSetup {
  // The queue's name (the default printer's when none was named).
  std::string queue;
  // The margins of the paper that the printer cannot print on, in points
  // (0 where the printer names none for the paper).
  double left = 0, top = 0, right = 0, bottom = 0;
  // The job's options, NAME=VALUE: media for the paper, copies, Collate and
  // sides as the job chose them or else as the queue's defaults give them
  // (cups_queue.h), then CupsJobOptions::options.
  std::vector<std::pair<std::string, std::string>> options;
};

// Asks the server, before a document is drawn, whether the queue takes jobs
// (as CheckCupsQueue), whether the printer can print the sides asked for, and
// what the job's options and the paper's margins are.
CupsJobSetup SetUpCupsJob(const std::string& name, PaperSize paper, const CupsJobOptions& job);

// Sends the PDF file at path to the queue as one job titled title, in chunks;
// returns the job's id. The server takes the job only once the whole file has
// arrived, so a send that ends early leaves no job behind. Between chunks, and
// every quarter of a second while it waits on the server, process_messages (if
// any) is called and a stop request (stop.h) is looked for: one ends the send,
// cancels a job that the server has already taken (waiting a little for the
// server's answer) and throws EStopped. The time limit counts from the last
// chunk that the server took.
int SendCupsJob(const CupsJobSetup& setup, const std::string& title, const std::string& path,
                const std::function<void()>& process_messages = {});

}  // namespace qpl
