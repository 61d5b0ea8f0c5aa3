#pragma once
// A small IPP server for the tests of the CUPS exchanges: it listens on a
// socket of its own (the process's CUPS server while it exists), answers each
// request on a thread of its own and keeps what it was sent.
//
// It is a printer "office" of A4 paper with margins of 14, 10, 12 and 12 pt
// (left, top, right, bottom): Get-Printer-Attributes says so. A Print-Job gets
// job id 42 unless on_print answers otherwise; other requests succeed. Misbehave
// makes it a hostile or broken server instead.

#include <cups/cups.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {

// How the server answers every request (kCloseAfterPrintJob: every Print-Job)
// when it misbehaves.
enum class Misbehaviour {
  kNone,
  kRedirect,            // 301 to redirect_to, over and over
  kNoContent,           // 204 and no IPP answer
  kSlowDrip,            // a good answer, one byte every 50 ms
  kEndlessChunked,      // a chunked answer whose attribute list never ends
  kBasicAuth,           // 401, asking for a user name and password
  kGarbage,             // bytes that are no HTTP, then the connection closed
  kTruncated,           // half the announced answer, then the connection closed
  kCloseAfterPrintJob,  // the whole Print-Job read, then the connection closed
  kSpoolFull,           // 413 as soon as a Print-Job's document starts, then closed
  kFreezeAfterFirst,    // the first request answered, every later one never
};

struct CupsRequest {
  int operation = 0;
  // The first value of each attribute, as ippAttributeString writes it.
  std::map<std::string, std::string> attributes;
  std::string document;
};

class FakeCupsServer {
 public:
  FakeCupsServer();
  ~FakeCupsServer();
  FakeCupsServer(const FakeCupsServer&) = delete;
  FakeCupsServer& operator=(const FakeCupsServer&) = delete;

  // Called with each Print-Job once its document has arrived: fills in the
  // answer. A request cut short is neither answered nor kept, as by cupsd,
  // which makes no job of it.
  std::function<void(const CupsRequest&, ipp_t* response)> on_print;

  // The sides the printer can print ("one-sided" only at first).
  void SetSides(std::vector<std::string> sides);
  // Whether the queue takes jobs (at first it does).
  void SetAccepting(bool accepting) { accepting_ = accepting; }
  // Whether a Print-Job is left unread and unanswered, as by a server that
  // froze once the request began (it is kept without its document).
  void StallJobs(bool stall) { stall_jobs_ = stall; }
  // The bytes of documents read so far, whole or not.
  std::size_t DocumentBytesRead() const { return document_bytes_; }
  // From now on every request is answered as misbehaviour says; a redirect goes
  // to redirect_to.
  void Misbehave(Misbehaviour misbehaviour, std::string redirect_to = "http://localhost/");
  const std::string& socket() const { return socket_; }
  std::vector<CupsRequest> Requests();

 private:
  void Serve();
  bool Answer(http_t* http);
  void Describe(ipp_t* response);
  // Answers as misbehaviour_ says; false when the connection is to end.
  bool Misanswer(int fd, ipp_t* response);
  // Sends bytes whole, false once the client has gone or the server ends.
  bool Send(int fd, const std::string& bytes);

  TempDir dir_;
  std::string socket_;
  int fd_;
  std::atomic<bool> done_ = false;
  std::atomic<bool> stall_jobs_ = false;
  std::atomic<bool> accepting_ = true;
  std::atomic<Misbehaviour> misbehaviour_ = Misbehaviour::kNone;
  std::atomic<int> answered_ = 0;
  std::atomic<std::size_t> document_bytes_ = 0;
  std::string redirect_to_;
  std::mutex mutex_;
  std::vector<CupsRequest> requests_;
  std::vector<std::string> sides_supported_ = {"one-sided"};
  std::thread thread_;
};

}  // namespace qpl::test
