#pragma once
// A small IPP server for the tests of the CUPS exchanges: it listens on a
// socket of its own (the process's CUPS server while it exists), answers each
// request on a thread of its own and keeps what it was sent.
//
// It is a printer "office" of A4 paper with margins of 14, 10, 12 and 12 pt
// (left, top, right, bottom): Get-Printer-Attributes says so. A Print-Job gets
// job id 42 unless on_print answers otherwise; other requests succeed.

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
  // answer.
  std::function<void(const CupsRequest&, ipp_t* response)> on_print;

  // The sides the printer can print ("one-sided" only at first).
  void SetSides(std::vector<std::string> sides);
  // Whether a Print-Job is left unread and unanswered, as by a server that
  // froze once the request began (it is kept without its document).
  void StallJobs(bool stall) { stall_jobs_ = stall; }
  const std::string& socket() const { return socket_; }
  std::vector<CupsRequest> Requests();

 private:
  void Serve();
  bool Answer(http_t* http);
  void Describe(ipp_t* response);

  TempDir dir_;
  std::string socket_;
  int fd_;
  std::atomic<bool> done_ = false;
  std::atomic<bool> stall_jobs_ = false;
  std::mutex mutex_;
  std::vector<CupsRequest> requests_;
  std::vector<std::string> sides_supported_ = {"one-sided"};
  std::thread thread_;
};

}  // namespace qpl::test
