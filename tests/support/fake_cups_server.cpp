/*
 * Plays a CUPS server for the printing tests: it listens on a Unix domain socket, points libcups
 * at it and answers IPP requests on a thread of its own. Serve accepts one connection at a time
 * and calls Answer for each request on it until Answer returns false. Answer records the request
 * and then replies properly, or, when a test has asked for a fault, stalls, closes or lets
 * Misanswer write raw bytes to the socket. The mutex guards the recorded requests, the sides and
 * the redirect target, which the test and the server thread share; done_ tells the thread to stop.
 */
#include "support/fake_cups_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qpl::test {

// The order matters: the socket listens before the thread starts, so a client that connects early
// waits in the backlog, and on_print is set before the thread can call it. libcups keeps its
// server setting per thread, so it is the calls of the constructing thread that come here.
FakeCupsServer::FakeCupsServer()
    : socket_(dir_ / "cups.sock"), fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the field leaves the last zero of the cleared address as
  // the terminator.
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd_, 8), 0);
  // The default reply to a print job. It runs on the server thread without the mutex, so a test
  // that replaces it should do so before it sends a job.
  on_print = [](const CupsRequest&, ipp_t* r) {
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 42);
  };
  cupsSetServer(socket_.c_str());
  thread_ = std::thread([this] { Serve(); });
}

FakeCupsServer::~FakeCupsServer() {
  // Set before the join, or the thread would not end. The socket is closed only after the join,
  // because the thread polls it until then.
  done_ = true;
  thread_.join();
  cupsSetServer(nullptr);
  ::close(fd_);
}

void FakeCupsServer::SetSides(std::vector<std::string> sides) {
  std::lock_guard lock(mutex_);
  sides_supported_ = std::move(sides);
}

void FakeCupsServer::Misbehave(Misbehaviour misbehaviour, std::string redirect_to) {
  {
    std::lock_guard lock(mutex_);
    redirect_to_ = std::move(redirect_to);
  }
  // Switched last, so the server thread cannot see a redirect asked for before its target is
  // stored.
  misbehaviour_ = misbehaviour;
}

std::vector<CupsRequest> FakeCupsServer::Requests() {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is still held, so a test can look at it while the thread adds
  // more.
  return requests_;
}

void FakeCupsServer::Serve() {
  while (!done_) {
    pollfd p{fd_, POLLIN, 0};
    // The short timeout lets an idle server notice done_ within 50 ms.
    if (::poll(&p, 1, 50) <= 0) continue;
    http_t* http = httpAcceptConnection(fd_, 1);
    if (!http) continue;
    while (!done_ && Answer(http)) {
    }
    httpClose(http);
  }
}

namespace {

// An IPP message as bytes.
std::string Encode(ipp_t* message) {
  std::string bytes;
  // libcups writes a message from its beginning only in the idle state, so the state is reset
  // first.
  ippSetState(message, IPP_STATE_IDLE);
  auto append = [](void* context, ipp_uchar_t* data, std::size_t size) -> ssize_t {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  };
  while (ippWriteIO(&bytes, append, 1, nullptr, message) == IPP_STATE_ATTRIBUTE) {
  }
  return bytes;
}

// Adds only the blank line that ends the header, so fields must bring its own line end after each
// field.
std::string Header(const char* status, const std::string& fields) {
  return std::string("HTTP/1.1 ") + status + "\r\n" + fields + "\r\n";
}

// One chunk of a chunked body.
std::string Chunk(const std::string& data) {
  char size[16];
  // The size is in hex, as chunked coding wants it: 1000 bytes give "3e8". Empty data would give a
  // size of 0, which ends the body.
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

}  // namespace

// Answers one request; false once the client has gone.
bool FakeCupsServer::Answer(http_t* http) {
  if (!httpWait(http, 5000)) return false;
  char resource[1024];
  if (httpReadRequest(http, resource, sizeof resource) != HTTP_STATE_POST) return false;
  http_status_t status;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  if (status != HTTP_STATUS_OK) return false;
  // A client that asked for this holds back its document until it is told to go on.
  if (httpGetExpect(http) == HTTP_STATUS_CONTINUE) httpWriteResponse(http, HTTP_STATUS_CONTINUE);
  ipp_t* request = ippNew();
  ipp_state_t state;
  // Stops after the IPP attributes; the document of a print job is still unread in the connection.
  while ((state = ippRead(http, request)) != IPP_STATE_DATA)
    if (state == IPP_STATE_ERROR) {
      ippDelete(request);
      return false;
    }
  CupsRequest got;
  got.operation = ippGetOperation(request);
  for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
    // Separators between attribute groups have no name and are skipped.
    if (!ippGetName(a)) continue;
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    got.attributes.emplace(ippGetName(a), value);
  }
  // The job is recorded before the wait, so a test can see that it arrived although no answer ever
  // comes.
  if (got.operation == IPP_OP_PRINT_JOB && stall_jobs_) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(got));
    }
    ippDelete(request);
    while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  }
  if (got.operation == IPP_OP_PRINT_JOB && misbehaviour_ == Misbehaviour::kSpoolFull) {
    // As cupsd does when it cannot spool the document: it answers, stops
    // sending, and reads what still comes for a while before it closes.
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(got));
    }
    ippDelete(request);
    const int fd = httpGetFd(http);
    Send(fd, Header("413 Request Entity Too Large", "Connection: close\r\nContent-Length: 0\r\n"));
    ::shutdown(fd, SHUT_WR);
    char drain[65536];
    // Drains for at most 300 ms, and stops sooner when the client closes or the server is being
    // destroyed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!done_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && ::recv(fd, drain, sizeof drain, 0) <= 0) break;
    }
    return false;
  }
  char buffer[65536];
  ssize_t n;
  while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) {
    got.document.append(buffer, static_cast<std::size_t>(n));
    // Counted while the data arrives, so progress shows before the request is recorded.
    document_bytes_ += static_cast<std::size_t>(n);
  }
  // A document that broke off is not recorded.
  if (n < 0 || httpError(http) != 0) {
    ippDelete(request);
    return false;
  }
  ipp_t* response = ippNewResponse(request);
  if (got.operation == IPP_OP_PRINT_JOB) on_print(got, response);
  if (got.operation == IPP_OP_GET_PRINTER_ATTRIBUTES) Describe(response);
  // Noted here because got is moved into the list before the value is needed.
  const bool print_job = got.operation == IPP_OP_PRINT_JOB;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(got));
  }
  const Misbehaviour misbehaviour = misbehaviour_;
  // Requests are counted only in this mode. The first finds 0 and gets the normal answer below;
  // the second finds 1 and hangs until the server is destroyed.
  if (misbehaviour == Misbehaviour::kFreezeAfterFirst && answered_++ > 0) {
    ippDelete(response);
    ippDelete(request);
    while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  }
  // In the close-after-print mode other requests still get a normal answer; only the print job,
  // already recorded by now, loses its reply.
  if (misbehaviour != Misbehaviour::kNone && misbehaviour != Misbehaviour::kFreezeAfterFirst &&
      (misbehaviour != Misbehaviour::kCloseAfterPrintJob || print_job)) {
    const bool go_on = Misanswer(httpGetFd(http), response);
    ippDelete(response);
    ippDelete(request);
    return go_on;
  }
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(response));
  bool ok = httpWriteResponse(http, HTTP_STATUS_OK) == 0;
  ippSetState(response, IPP_STATE_IDLE);
  while (ok && (state = ippWrite(http, response)) != IPP_STATE_DATA) ok = state != IPP_STATE_ERROR;
  ippDelete(response);
  ippDelete(request);
  return ok;
}

bool FakeCupsServer::Send(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size() && !done_) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
    // has gone into an error return, where SIGPIPE would end the test program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return !done_;
}

// Writes to the socket directly, past libcups, which would not produce such answers. Returns
// whether the connection can take another request.
bool FakeCupsServer::Misanswer(int fd, ipp_t* response) {
  const std::string ipp = Encode(response);
  const std::string answer = Header("200 OK", "Content-Type: application/ipp\r\nContent-Length: " +
                                                  std::to_string(ipp.size()) + "\r\n") +
                             ipp;
  switch (misbehaviour_.load()) {
    case Misbehaviour::kNone:
      return false;
    case Misbehaviour::kRedirect: {
      std::string to;
      {
        std::lock_guard lock(mutex_);
        to = redirect_to_;
      }
      return Send(fd,
                  Header("301 Moved Permanently", "Location: " + to + "\r\nContent-Length: 0\r\n"));
    }
    case Misbehaviour::kNoContent:
      return Send(fd, Header("204 No Content", ""));
    case Misbehaviour::kSlowDrip:
      // At 50 ms a byte, an answer of 200 bytes takes 10 seconds, though the client never waits
      // long for the next one.
      for (char c : answer) {
        if (!Send(fd, std::string(1, c))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return true;
    case Misbehaviour::kEndlessChunked: {
      if (!Send(fd, Header("200 OK",
                           "Content-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n")))
        return false;
      // The answer's start without its end tag, then one text attribute after
      // another for ever.
      if (!Send(fd, Chunk(ipp.substr(0, ipp.size() - 1)))) return false;
      std::string attributes;
      const std::string value(1000, 'x');
      while (attributes.size() < 60000) {
        // A one-letter name and a value length of 0x03E8 = 1000, which must match the size of
        // value. The explicit 6 keeps the zero byte. At 1006 bytes an attribute, the loop stops
        // after 60 of them, with 60360 bytes.
        attributes += std::string("\x41\x00\x01y\x03\xe8", 6);
        attributes += value;
      }
      // Ends when the client hangs up or the server is being destroyed, as Send returns false for
      // both.
      while (Send(fd, Chunk(attributes))) {
      }
      return false;
    }
    case Misbehaviour::kBasicAuth:
      Send(fd, Header("401 Unauthorized",
                      "WWW-Authenticate: Basic realm=\"CUPS\"\r\nConnection: "
                      "close\r\nContent-Length: 0\r\n"));
      return false;
    case Misbehaviour::kGarbage:
      Send(fd, "\x01\x02 this is no answer\r\n\r\n");
      return false;
    case Misbehaviour::kTruncated:
      // The header promises the full length but half of the message is missing: of 200 bytes
      // announced, 100 are sent before the connection closes.
      Send(fd, answer.substr(0, answer.size() - ipp.size() / 2));
      return false;
    case Misbehaviour::kCloseAfterPrintJob:
    case Misbehaviour::kSpoolFull:
    case Misbehaviour::kFreezeAfterFirst:
      return false;
  }
  return false;
}

void FakeCupsServer::Describe(ipp_t* r) {
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "office");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
               "ipp://localhost/printers/office");
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", accepting_ ? 1 : 0);
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "sides-default", nullptr, "one-sided");
  {
    std::vector<const char*> sides;
    // Held until the attribute is added, because the pointers lead into the strings of
    // sides_supported_, which SetSides may replace.
    std::lock_guard lock(mutex_);
    for (const std::string& side : sides_supported_) sides.push_back(side.c_str());
    ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "sides-supported",
                  static_cast<int>(sides.size()), nullptr, sides.data());
  }
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "copies-default", 1);
  ippAddRange(r, IPP_TAG_PRINTER, "copies-supported", 1, 99);
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, "iso_a4_210x297mm");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", nullptr, "iso_a4_210x297mm");
  ipp_t* size = ippNew();
  // Sizes and margins are in hundredths of a millimetre: 21000 by 29700 is A4, and a left margin
  // of 494 is 4.94 mm.
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 21000);
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 29700);
  ipp_t* col = ippNew();
  ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
  ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-left-margin", 494);
  ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-top-margin", 353);
  ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-right-margin", 423);
  ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-bottom-margin", 423);
  ippAddCollection(r, IPP_TAG_PRINTER, "media-col-database", col);
  ippAddCollection(r, IPP_TAG_PRINTER, "media-col-default", col);
  // Collections are reference counted in libcups, so this gives up only the reference held here;
  // the response keeps its own.
  ippDelete(col);
  ippDelete(size);
}

}  // namespace qpl::test
