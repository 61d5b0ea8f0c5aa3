#pragma once
// The exchanges with the CUPS server: whether a queue can take a job, what the
// job asks of it, and the job itself, sent from a PDF file.
//
// Every exchange with the server is bounded by CupsTimeLimit(), counted from
// the exchange's start: 30 seconds, or the whole seconds in QPL_CUPS_TIMEOUT. A
// watchdog shuts the connection down when the limit passes or a stop request
// (stop.h) comes, so that no wait inside libcups outlasts it: a server that does
// not answer within it (stopped, overloaded, dripping its answer) ends the
// exchange with a message that says so. An exchange follows a redirect to the
// same server at most kCupsMaxRedirects times, reads an answer of at most
// kCupsMaxAnswerBytes, and never asks for a password: credentials are only what
// libcups takes from its own configuration (the local certificate, Kerberos).
//
// Failures are EInOutError naming the printer (or the server) and the reason:
//   CUPS cannot be reached at <server>: <reason>
//   The CUPS server <server> did not answer within <n> s
//   The CUPS server <server> asks for a password
//   The CUPS server <server> redirects the request to <target>
//   The CUPS server <server> answered HTTP <code> <text>
//   The CUPS server <server> closed the connection before it answered
//   The CUPS server <server> broke off its answer
//   The CUPS server <server> sent an answer that is not IPP
//   The CUPS server <server> sent an answer larger than 4 MB
//   There is no printer "<name>"
//   No printer is available (no default printer is set)
//   The printer "<name>" is not accepting jobs[: <the server's reason>]
//   The printer "<name>" is stopped[: <the server's reason>]
//   The printer "<name>" cannot print <sides>
//   The printer "<name>" cannot take the job: <the server's reason>
//   The print job on printer "<name>" failed[: <reason>]

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cups/cups_job.h"
#include "host/paper.h"

namespace qpl {

// The time limit of one exchange with the server, in whole seconds, as
// QPL_CUPS_TIMEOUT sets it.
int CupsTimeout();

// The time limit of one exchange: the one SetCupsTimeLimit gave, else
// CupsTimeout().
std::chrono::milliseconds CupsTimeLimit();
// Sets the time limit of the exchanges from now on, for tests that need one
// shorter than a second; zero goes back to CupsTimeout().
void SetCupsTimeLimit(std::chrono::milliseconds limit);

// How many redirects one exchange follows, and how large an answer it reads.
inline constexpr int kCupsMaxRedirects = 3;
inline constexpr std::size_t kCupsMaxAnswerBytes = std::size_t{4} << 20;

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
// any) is called. A stop request (stop.h) ends the send at once, wherever it
// waits; once the whole file has gone, it waits at most 2 s more for the
// server's answer, cancels the job the server took, and throws EStopped. The
// time limit counts from the last chunk that the server took, and for the
// server's answer from the end of the document.
int SendCupsJob(const CupsJobSetup& setup, const std::string& title, const std::string& path,
                const std::function<void()>& process_messages = {});

// What a job sent while its document is written shares with its sender.
struct GrowingJobDocument;

// A job sent while its document is still being written: the Print-Job request
// goes to the server at once, on a thread of its own, and the PDF file at path
// follows in chunks as the writer appends to it, so that the server has most
// of the document by the time its last page is written. As with SendCupsJob,
// the server makes the job only once the request has ended, after the whole
// file: a job that is dropped (Cancel, or the stream's end before Finish)
// leaves none. The time limit counts from the last chunk the server took;
// waiting for the writer does not count. A failure of the server or a stop is
// kept until Finish.
class CupsJobStream {
 public:
  // Opens the file at path, which the caller goes on writing; its failure is
  // "Cannot read the spooled job for printer ...".
  CupsJobStream(const CupsJobSetup& setup, std::string title, const std::string& path);
  ~CupsJobStream();
  CupsJobStream(const CupsJobStream&) = delete;
  CupsJobStream& operator=(const CupsJobStream&) = delete;

  // The file is whole: sends what is left of it and waits for the server's
  // answer, calling process_messages (if any) every quarter of a second;
  // returns the job's id. Failures and stops as SendCupsJob's.
  int Finish(const std::function<void()>& process_messages = {});
  // Drops the job: the request is cut short, so that the server makes none,
  // and the sender has ended when it returns.
  void Cancel();

 private:
  std::shared_ptr<GrowingJobDocument> document_;
  std::thread sender_;
};

}  // namespace qpl
