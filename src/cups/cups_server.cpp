#include "cups/cups_server.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cups/cups_dest.h"
#include "host/errors.h"
#include "host/file_io.h"
#include "host/stop.h"

namespace qpl {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait inside libcups calls back, for the window's events.
constexpr double kPollSeconds = 0.25;
// How often the watchdog looks at the clock and for a stop request.
constexpr milliseconds kWatchdogTick{10};
// How long a stopped send still waits for the server, to cancel a job it took.
constexpr milliseconds kStopGrace{2000};
// The size of the chunks the job is sent in, and of the reads of an answer.
constexpr std::size_t kChunk = std::size_t{64} << 10;
// Header lines of one answer beyond which it is taken for an attack.
constexpr int kMaxHeaderLines = 200;
// How often the sender of a document being written looks for more of it.
constexpr milliseconds kGrowthPoll{2};

// The limit SetCupsTimeLimit gave, in milliseconds; 0: none.
std::atomic<long long> g_limit_ms{0};

std::string Server() {
  const char* s = cupsServer();
  return s ? s : "localhost";
}

// " (printer "X")" for messages about the server, nothing for the default printer.
std::string ForPrinter(const std::string& printer) {
  return printer.empty() ? std::string() : " (printer \"" + printer + "\")";
}

// The limit as a message gives it: "30 s", "0.25 s".
std::string LimitText() {
  const long long ms = CupsTimeLimit().count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  while (fraction.back() == '0') fraction.pop_back();
  return std::to_string(ms / 1000) + "." + fraction + " s";
}

[[noreturn]] void NoAnswer(const std::string& printer) {
  throw EInOutError("The CUPS server " + Server() + " did not answer within " + LimitText() +
                    ForPrinter(printer));
}

[[noreturn]] void ServerSaid(const std::string& printer, const std::string& what) {
  throw EInOutError("The CUPS server " + Server() + " " + what + ForPrinter(printer));
}

// Ends the send of a job whose document was dropped; nobody is told of it.
struct JobDropped {};

// libcups asks for a password only through this: never at a terminal.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// A connection of our own to the server. A watchdog thread shuts its socket
// down once the deadline of the exchange passes or a stop request comes, so
// that whatever libcups waits in (a read, a write, a retry after a redirect or
// a password) returns at once; the exchange then sees why (Check).
class Connection {
 public:
  explicit Connection(std::string printer) : printer_(std::move(printer)) {
    cupsSetPasswordCB2(NoPassword, nullptr);
    // The watchdog runs from the start: it ends a connect that hangs too, through
    // libcups's cancel flag.
    watchdog_ = std::thread([this] { Watch(); });
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(CupsTimeLimit().count()), &cancel_);
    const int error = errno;
    if (!http) {
      EndWatch();
      const char* why = cupsLastErrorString();
      Check();
      if (TimedOut()) NoAnswer(printer_);
      throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(printer_) + ": " +
                        (why && *why ? std::string(why) : SystemReason(error)));
    }
    {
      std::lock_guard lock(mutex_);
      http_ = http;
    }
    httpSetTimeout(http_, kPollSeconds, KeepWaiting, this);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    EndWatch();
    httpClose(http_);
  }

  http_t* http() const { return http_; }
  // The flag that ends libcups's wait for a connect, set by the watchdog.
  int* cancel() { return &cancel_; }
  const std::string& printer() const { return printer_; }

  // A new exchange, or a step that made progress: the limit counts from now.
  void Restart(milliseconds limit = CupsTimeLimit()) {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::now() + limit;
  }
  // Whether a stop request ends the exchange at once (true, the default), or
  // only shortens it to kStopGrace: the server has the whole job, and its answer
  // is awaited so that the job it took can be cancelled.
  void StopEndsAtOnce(bool at_once) {
    std::lock_guard lock(mutex_);
    stop_at_once_ = at_once;
  }
  void OnWait(const std::function<void()>* process_messages) {
    process_messages_ = process_messages;
  }
  // The exchange waits on the document's writer, not on the server: no limit
  // runs until the next Restart.
  void Pause() {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::time_point::max();
  }
  // Ends the exchange at once, from another thread: the job is not to be made.
  void Drop() {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }

  // Throws when the watchdog ended the exchange: EStopped for a stop, the time
  // limit's message for the limit.
  void Check() {
    Fired fired;
    {
      std::lock_guard lock(mutex_);
      fired = fired_;
    }
    if (fired == Fired::kDrop) throw JobDropped{};
    if (fired == Fired::kStop) ThrowIfStopRequested();
    if (fired == Fired::kLimit) NoAnswer(printer_);
  }
  // Whether the deadline has passed: whatever libcups says then, the server
  // did not answer in time.
  bool TimedOut() {
    std::lock_guard lock(mutex_);
    return Clock::now() >= deadline_;
  }
  // Check, after the window's events have been processed.
  void Poll() {
    if (process_messages_ && *process_messages_) (*process_messages_)();
    Check();
  }

 private:
  enum class Fired { kNo, kLimit, kStop, kDrop };

  void EndWatch() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    if (watchdog_.joinable()) watchdog_.join();
  }

  void Watch() {
    std::unique_lock lock(mutex_);
    int shut = -1;
    bool grace = false;
    while (!quit_) {
      if (fired_ == Fired::kNo) {
        const auto now = Clock::now();
        if (dropped_) fired_ = Fired::kDrop;
        if (fired_ == Fired::kNo && StopRequested()) {
          if (stop_at_once_) {
            fired_ = Fired::kStop;
          } else if (!grace) {
            grace = true;
            deadline_ = std::min(deadline_, now + kStopGrace);
          }
        }
        if (fired_ == Fired::kNo && now >= deadline_) fired_ = Fired::kLimit;
      }
      // A socket that libcups opens again after the shutdown is shut down too.
      // Only the descriptor's number is read here; shutting down a descriptor
      // that meanwhile became another file's fails harmlessly (ENOTSOCK).
      if (fired_ != Fired::kNo) cancel_ = 1;
      if (fired_ != Fired::kNo && http_)
        if (const int fd = httpGetFd(http_); fd >= 0 && fd != shut) {
          ::shutdown(fd, SHUT_RDWR);
          shut = fd;
        }
      wake_.wait_for(lock, kWatchdogTick);
    }
  }

  // libcups asks after each kPollSeconds of silence whether to go on.
  static int KeepWaiting(http_t*, void* data) {
    auto* c = static_cast<Connection*>(data);
    if (c->process_messages_ && *c->process_messages_) (*c->process_messages_)();
    std::lock_guard lock(c->mutex_);
    return c->fired_ == Fired::kNo && Clock::now() < c->deadline_ ? 1 : 0;
  }

  std::string printer_;
  http_t* http_ = nullptr;
  // libcups's cancel flag of a connect, which it polls while it waits. libcups
  // takes a plain int: the watchdog only ever sets it, from 0 to 1.
  int cancel_ = 0;
  const std::function<void()>* process_messages_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  Clock::time_point deadline_ = Clock::now() + CupsTimeLimit();
  bool stop_at_once_ = true;
  bool dropped_ = false;
  Fired fired_ = Fired::kNo;
  bool quit_ = false;
  std::thread watchdog_;
};

}  // namespace

struct GrowingJobDocument {
  std::mutex mutex;
  std::condition_variable changed;
  // The writer has written the whole file.
  bool whole = false;
  // The job is not to be made.
  bool dropped = false;
  // The sender has ended, with the job's id or its failure.
  bool done = false;
  int job_id = 0;
  std::exception_ptr failure;
  // The sender's connection while it has one, for Drop.
  Connection* connection = nullptr;

  // Whether the file is whole; JobDropped once the job is dropped.
  bool Whole() {
    std::lock_guard lock(mutex);
    if (dropped) throw JobDropped{};
    return whole;
  }
  void WaitForMore() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kGrowthPoll, [this] { return whole || dropped; });
  }
  void Drop() {
    std::lock_guard lock(mutex);
    dropped = true;
    if (connection) connection->Drop();
    changed.notify_all();
  }
};

namespace {

// The connection of a job's sender, known to its document while it is open so
// that a drop ends whatever it waits in.
class AttachedConnection {
 public:
  AttachedConnection(GrowingJobDocument* document, Connection& c) : document_(document) {
    if (!document_) return;
    std::lock_guard lock(document_->mutex);
    if (document_->dropped) throw JobDropped{};
    document_->connection = &c;
  }
  ~AttachedConnection() {
    if (!document_) return;
    std::lock_guard lock(document_->mutex);
    document_->connection = nullptr;
  }
  AttachedConnection(const AttachedConnection&) = delete;
  AttachedConnection& operator=(const AttachedConnection&) = delete;

 private:
  GrowingJobDocument* document_;
};

using Ipp = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// The IPP message as bytes, to be sent with a known length.
std::string Encode(ipp_t* message) {
  std::string bytes;
  ippSetState(message, IPP_STATE_IDLE);
  auto append = [](void* context, ipp_uchar_t* data, std::size_t size) -> ssize_t {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  };
  ipp_state_t state;
  while ((state = ippWriteIO(&bytes, append, 1, nullptr, message)) != IPP_STATE_DATA)
    if (state == IPP_STATE_ERROR) throw EInOutError("Cannot encode an IPP request");
  return bytes;
}

// The answer's bytes as an IPP message; nullptr when they are not one, whole.
Ipp Decode(const std::string& bytes) {
  struct Source {
    const std::string& bytes;
    std::size_t at = 0;
  } source{bytes};
  auto read = [](void* context, ipp_uchar_t* data, std::size_t size) -> ssize_t {
    auto* s = static_cast<Source*>(context);
    const std::size_t n = std::min(size, s->bytes.size() - s->at);
    std::copy_n(s->bytes.data() + s->at, n, reinterpret_cast<char*>(data));
    s->at += n;
    return static_cast<ssize_t>(n);
  };
  Ipp message(ippNew(), ippDelete);
  ipp_state_t state;
  while ((state = ippReadIO(&source, read, 1, nullptr, message.get())) != IPP_STATE_DATA)
    if (state == IPP_STATE_ERROR) return Ipp(nullptr, ippDelete);
  return message;
}

// The spooled document, read in chunks; with growing, a file that is still
// being written, read as it grows until the writer has finished it.
class SpoolFile {
 public:
  explicit SpoolFile(const std::string& path, GrowingJobDocument* growing = nullptr)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), growing_(growing) {}
  ~SpoolFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the file is still being written: its size is known at its end.
  bool Growing() const { return growing_ != nullptr; }
  // The file's size, or -1 on a failure.
  off_t Size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
  }
  bool Rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }
  // The bytes read into buffer, 0 at the end, -1 on a failure. A growing
  // file's end is where it ends once the writer has finished it: until then
  // the read waits for more.
  ssize_t Read(char* buffer, std::size_t size) {
    for (;;) {
      // Whole before the read: then the read reaches the file's end.
      const bool whole = !growing_ || growing_->Whole();
      const ssize_t n = ReadSome(buffer, size);
      if (n != 0 || whole) return n;
      growing_->WaitForMore();
    }
  }

 private:
  ssize_t ReadSome(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
      ThrowIfStopRequested();
    }
  }

  int fd_;
  GrowingJobDocument* growing_;
};

[[noreturn]] void CannotReadSpool(const std::string& queue, int error) {
  throw EInOutError("Cannot read the spooled job for printer \"" + queue +
                    "\": " + SystemReason(error));
}

// Why the connection failed, from the error of the call that failed.
[[noreturn]] void ConnectionFailed(Connection& c, int error) {
  c.Check();
  if (c.TimedOut() || error == ETIMEDOUT) NoAnswer(c.printer());
  if (error == 0 || error == EPIPE || error == ECONNRESET)
    ServerSaid(c.printer(), "closed the connection before it answered");
  if (error == EINVAL) ServerSaid(c.printer(), "sent an answer that is not HTTP");
  throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(c.printer()) + ": " +
                    SystemReason(error));
}

// "HTTP <code> <reason>" in English whatever the locale (libcups' httpStatus
// follows the locale's messages), as every message of the program is.
std::string HttpStatusText(http_status_t status) {
  struct Reason {
    int code;
    const char* text;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {426, "Upgrade Required"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  const int code = static_cast<int>(status);
  std::string text = "HTTP " + std::to_string(code);
  for (const Reason& r : kReasons)
    if (r.code == code) return text + " " + r.text;
  return text;
}

// A write that failed: a server that refuses a request part way (its spool is
// full, the job too large) answers before it closes, so its answer is the
// reason, if one came; else the error of the write.
[[noreturn]] void WriteFailed(Connection& c, int error) {
  c.Check();
  http_status_t status;
  int lines = 0;
  while ((status = httpUpdate(c.http())) == HTTP_STATUS_CONTINUE && ++lines < kMaxHeaderLines) {
  }
  if (status >= HTTP_STATUS_BAD_REQUEST)
    ServerSaid(c.printer(), "answered " + HttpStatusText(status));
  ConnectionFailed(c, error);
}

// Writes data whole, or fails with the reason.
void Write(Connection& c, const char* data, std::size_t size) {
  if (size > 0 && httpWrite2(c.http(), data, size) < 0) WriteFailed(c, httpError(c.http()));
}

// Sends the document of size bytes after the request, chunk by chunk; each
// chunk the server takes starts the limit again. A stop ends the send before a
// chunk, while the server has not the whole job; from the last chunk on it only
// shortens the wait (Connection::StopEndsAtOnce), since the server makes the
// job once that chunk has arrived, and the job is then to be cancelled. A
// growing document goes as HTTP chunks as it grows, the request's end after
// its last one; the limit does not run while the writer is awaited.
void SendDocument(Connection& c, SpoolFile& document, off_t size, const std::string& queue) {
  if (!document.Rewind()) CannotReadSpool(queue, errno);
  std::vector<char> buffer(kChunk);
  off_t sent = 0;
  for (;;) {
    if (document.Growing()) c.Pause();
    const ssize_t n = document.Read(buffer.data(), buffer.size());
    if (n < 0) CannotReadSpool(queue, errno);
    if (n == 0) break;
    c.Poll();
    ThrowIfStopRequested();
    sent += n;
    if (!document.Growing() && sent >= size) c.StopEndsAtOnce(false);
    c.Restart();
    Write(c, buffer.data(), static_cast<std::size_t>(n));
  }
  c.StopEndsAtOnce(false);
  c.Restart();
  // The end of a chunked request: an empty chunk.
  if (document.Growing() && httpWrite2(c.http(), "", 0) < 0) WriteFailed(c, httpError(c.http()));
}

// The status line and header of the answer.
http_status_t ReadStatus(Connection& c) {
  if (httpFlushWrite(c.http()) < 0) WriteFailed(c, httpError(c.http()));
  http_status_t status;
  int lines = 0;
  while ((status = httpUpdate(c.http())) == HTTP_STATUS_CONTINUE) {
    c.Poll();
    if (++lines > kMaxHeaderLines) ServerSaid(c.printer(), "sent an answer without end");
  }
  if (status == HTTP_STATUS_ERROR) ConnectionFailed(c, httpError(c.http()));
  return status;
}

// The body of the answer, read whole up to kCupsMaxAnswerBytes.
std::string ReadBody(Connection& c) {
  const off_t announced = httpGetLength2(c.http());
  std::string body;
  std::vector<char> buffer(kChunk);
  for (;;) {
    c.Poll();
    const ssize_t n = httpRead2(c.http(), buffer.data(), buffer.size());
    if (n < 0) ConnectionFailed(c, httpError(c.http()));
    if (n == 0) break;
    body.append(buffer.data(), static_cast<std::size_t>(n));
    if (body.size() > kCupsMaxAnswerBytes)
      ServerSaid(c.printer(),
                 "sent an answer larger than " + std::to_string(kCupsMaxAnswerBytes >> 20) + " MB");
  }
  c.Check();
  if (announced > 0 && announced < INT_MAX && body.size() < static_cast<std::size_t>(announced))
    ServerSaid(c.printer(), "broke off its answer");
  return body;
}

// Whether a redirect's target is a place on the server of this connection,
// where it can be followed; its resource in *resource.
bool OnThisServer(Connection& c, const std::string& target, std::string* resource) {
  if (!target.empty() && target[0] == '/') {
    *resource = target;
    return true;
  }
  char scheme[32], user[256], host[256], path[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, target.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, path, sizeof path) < HTTP_URI_STATUS_OK)
    return false;
  const std::string kind = scheme;
  if (kind != "http" && kind != "ipp") return false;
  char ours[256];
  const bool local = Server()[0] == '/';
  const bool same_host = (local && std::string(host) == "localhost") ||
                         std::string(host) == httpGetHostname(c.http(), ours, sizeof ours);
  if (!same_host || (!local && port != ippPort())) return false;
  *resource = path;
  return true;
}

// One IPP exchange, done step by step so that each step is bounded: the request
// (and the document, if any) is posted to resource, redirects to this server are
// followed up to kCupsMaxRedirects times, libcups's own credentials are given to
// a server that asks for them, and the answer is read whole, within the limit.
Ipp Exchange(Connection& c, ipp_t* request, std::string resource, SpoolFile* document = nullptr,
             const std::string& queue = {}) {
  c.Restart();
  const std::string bytes = Encode(request);
  off_t document_size = 0;
  const bool chunked = document && document->Growing();
  if (document && !chunked && (document_size = document->Size()) < 0) CannotReadSpool(queue, errno);
  int redirects = 0;
  int logins = 0;
  for (;;) {
    httpClearFields(c.http());
    httpSetField(c.http(), HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    if (httpGetAuthString(c.http()))
      httpSetField(c.http(), HTTP_FIELD_AUTHORIZATION, httpGetAuthString(c.http()));
    // A length of 0 makes the request chunked.
    httpSetLength(c.http(), chunked ? 0 : bytes.size() + static_cast<std::size_t>(document_size));
    if (httpPost(c.http(), resource.c_str()) != 0) ConnectionFailed(c, httpError(c.http()));
    Write(c, bytes.data(), bytes.size());
    if (document) {
      c.StopEndsAtOnce(true);
      SendDocument(c, *document, document_size, queue);
      // The server has the whole job: its answer says whether it took it.
      c.Restart();
    }
    const http_status_t status = ReadStatus(c);
    if (status == HTTP_STATUS_OK) {
      Ipp answer = Decode(ReadBody(c));
      if (!answer) ServerSaid(c.printer(), "sent an answer that is not IPP");
      return answer;
    }
    // Whatever else came with the answer is read and dropped, within the limits.
    const std::string target = httpGetField(c.http(), HTTP_FIELD_LOCATION);
    const bool no_body = status == HTTP_STATUS_NO_CONTENT || status == HTTP_STATUS_NOT_MODIFIED;
    if (!no_body) ReadBody(c);
    // The next request goes on a new connection: a web server in front of the
    // printer closes the old one, whatever it says.
    auto reconnect = [&] {
      if (httpReconnect2(c.http(), static_cast<int>(CupsTimeLimit().count()), c.cancel()) != 0)
        ConnectionFailed(c, errno);
    };
    if (status == HTTP_STATUS_UNAUTHORIZED) {
      // Only the credentials libcups has without asking: the local certificate,
      // a Kerberos ticket. A server that wants a password does not get one.
      if (++logins > 2 || cupsDoAuthentication(c.http(), "POST", resource.c_str()) != 0)
        ServerSaid(c.printer(), "asks for a password");
      reconnect();
      continue;
    }
    const bool redirect = status == HTTP_STATUS_MOVED_PERMANENTLY || status == HTTP_STATUS_FOUND ||
                          status == HTTP_STATUS_SEE_OTHER ||
                          status == HTTP_STATUS_TEMPORARY_REDIRECT ||
                          static_cast<int>(status) == 308;
    if (redirect) {
      if (target.empty()) ServerSaid(c.printer(), "redirects the request to nowhere");
      if (++redirects > kCupsMaxRedirects || !OnThisServer(c, target, &resource))
        ServerSaid(c.printer(), "redirects the request to " + target);
      reconnect();
      continue;
    }
    ServerSaid(c.printer(), "answered " + HttpStatusText(status));
  }
}

// The server's reason for an IPP status that is no success.
std::string IppReason(ipp_t* answer) {
  if (ipp_attribute_t* a = ippFindAttribute(answer, "status-message", IPP_TAG_TEXT))
    if (const char* v = ippGetString(a, 0, nullptr); v && *v) return v;
  return ippErrorString(ippGetStatusCode(answer));
}

bool Failed(ipp_t* answer) { return ippGetStatusCode(answer) > IPP_STATUS_OK_CONFLICTING; }

// An IPP failure of a request about printer, with the server's reason.
[[noreturn]] void IppFailed(const std::string& printer, ipp_t* answer) {
  const ipp_status_t status = ippGetStatusCode(answer);
  const std::string reason = IppReason(answer);
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL)
    throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(printer) + ": " +
                      reason);
  if (status == IPP_STATUS_ERROR_NOT_FOUND)
    throw EInOutError("There is no printer \"" + printer + "\"");
  throw EInOutError("The printer \"" + printer + "\" cannot take the job: " + reason);
}

// After a call that libcups made on its own over c: its failure, from the
// watchdog, libcups's last error or the connection's.
[[noreturn]] void ServerFailed(const std::string& printer, Connection& c) {
  c.Check();
  if (c.TimedOut()) NoAnswer(printer);
  const ipp_status_t status = cupsLastError();
  const char* why = cupsLastErrorString();
  const std::string reason = why && *why ? why : ippErrorString(status);
  if (status == IPP_STATUS_ERROR_NOT_FOUND)
    throw EInOutError("There is no printer \"" + printer + "\"");
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL ||
      status < IPP_STATUS_REDIRECTION_OTHER_SITE)
    throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(printer) + ": " +
                      reason);
  throw EInOutError("The printer \"" + printer + "\" cannot take the job: " + reason);
}

std::string DefaultQueue(Connection& c) {
  Ipp request(ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), ippDelete);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  const Ipp response = Exchange(c, request.get(), "/");
  if (ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND)
    throw EInOutError("No printer is available (no default printer is set)");
  if (Failed(response.get())) IppFailed("", response.get());
  std::string name;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME))
    if (const char* v = ippGetString(a, 0, nullptr)) name = v;
  if (name.empty()) throw EInOutError("No printer is available (no default printer is set)");
  return name;
}

std::string PrinterUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  return uri;
}

// The queue's name once the server said that it exists and takes jobs.
std::string CheckQueue(Connection& c, const std::string& wanted) {
  const std::string name = wanted.empty() ? DefaultQueue(c) : wanted;
  Ipp request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES), ippDelete);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(name).c_str());
  static const char* const kWanted[] = {"printer-is-accepting-jobs", "printer-state",
                                        "printer-state-message"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                nullptr, kWanted);
  const Ipp response = Exchange(c, request.get(), "/");
  if (Failed(response.get())) IppFailed(name, response.get());
  std::string message;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT))
    if (const char* v = ippGetString(a, 0, nullptr)) message = v;
  const std::string because = message.empty() ? "" : ": " + message;
  bool accepting = true;
  if (ipp_attribute_t* a =
          ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    accepting = ippGetBoolean(a, 0) != 0;
  int state = IPP_PSTATE_IDLE;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM))
    state = ippGetInteger(a, 0);
  if (!accepting) throw EInOutError("The printer \"" + name + "\" is not accepting jobs" + because);
  if (state == IPP_PSTATE_STOPPED)
    throw EInOutError("The printer \"" + name + "\" is stopped" + because);
  return name;
}

// The name of a paper size as IPP names media.
const char* MediaName(PaperSize paper) {
  switch (paper) {
    case PaperSize::A3:
      return "iso_a3_297x420mm";
    case PaperSize::A4:
      return "iso_a4_210x297mm";
    case PaperSize::A5:
      return "iso_a5_148x210mm";
    case PaperSize::B5:
      return "iso_b5_176x250mm";
    case PaperSize::Letter:
      return "na_letter_8.5x11in";
    case PaperSize::Legal:
      return "na_legal_8.5x14in";
    case PaperSize::Executive:
      return "na_executive_7.25x10.5in";
  }
  return "iso_a4_210x297mm";
}

bool KnownSides(const std::string& sides) {
  return sides == "one-sided" || sides == "two-sided-long-edge" || sides == "two-sided-short-edge";
}

// Hundredths of a millimetre, as libcups gives the margins, in points.
double Points(int hundredths_of_mm) { return hundredths_of_mm * 72.0 / 2540.0; }

struct Dest {
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  Dest() = default;
  Dest(const Dest&) = delete;
  Dest& operator=(const Dest&) = delete;
  ~Dest() {
    if (info) cupsFreeDestInfo(info);
    if (dest) cupsFreeDests(1, dest);
  }
};

[[noreturn]] void JobFailed(const std::string& queue, const std::string& reason) {
  throw EInOutError("The print job on printer \"" + queue + "\" failed" +
                    (reason.empty() ? "" : ": " + reason));
}

}  // namespace

int CupsTimeout() {
  if (const char* v = std::getenv("QPL_CUPS_TIMEOUT")) {
    int n = 0;
    const char* end = v + std::strlen(v);
    auto [ptr, ec] = std::from_chars(v, end, n);
    if (ec == std::errc() && ptr == end && n > 0) return n;
  }
  return 30;
}

std::chrono::milliseconds CupsTimeLimit() {
  const long long ms = g_limit_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::seconds(CupsTimeout());
}

void SetCupsTimeLimit(std::chrono::milliseconds limit) { g_limit_ms = limit.count(); }

std::string CheckCupsQueue(const std::string& wanted) {
  Connection c(wanted);
  return CheckQueue(c, wanted);
}

CupsJobSetup SetUpCupsJob(const std::string& wanted, PaperSize paper, const CupsJobOptions& job) {
  Connection c(wanted);
  CupsJobSetup setup;
  setup.queue = CheckQueue(c, wanted);
  const std::string& queue = setup.queue;

  // The destination with the lpoptions for it, and what the printer supports.
  Dest d;
  c.Restart();
  d.dest = LocalDest(queue, PrinterUri(queue));
  if (!d.dest) throw EInOutError("There is no printer \"" + queue + "\"");
  c.Restart();
  d.info = cupsCopyDestInfo(c.http(), d.dest);
  if (!d.info) ServerFailed(queue, c);
  c.Check();

  if (!job.sides.empty() &&
      (!KnownSides(job.sides) ||
       !cupsCheckDestSupported(c.http(), d.dest, d.info, "sides", job.sides.c_str())))
    throw EInOutError("The printer \"" + queue + "\" cannot print " + job.sides);

  // The paper as the printer knows it, with the margins it cannot print on.
  std::string media = MediaName(paper);
  cups_size_t size{};
  c.Restart();
  if (cupsGetDestMediaByName(c.http(), d.dest, d.info, media.c_str(), CUPS_MEDIA_FLAGS_DEFAULT,
                             &size)) {
    if (size.media[0]) media = size.media;
    setup.left = Points(size.left);
    setup.top = Points(size.top);
    setup.right = Points(size.right);
    setup.bottom = Points(size.bottom);
  }
  c.Check();

  // What the job leaves open is the queue's default, as lp would apply it.
  c.Restart();
  const CupsQueueDefaults defaults = QueueDefaultsOf(c.http(), d.dest, d.info);
  c.Check();
  const int copies = job.copies > 0 ? job.copies : defaults.copies.value_or(1);
  const auto collate = job.collate ? job.collate : defaults.collate;
  const std::string sides = !job.sides.empty() ? job.sides : defaults.sides.value_or("");
  setup.options.emplace_back("media", media);
  setup.options.emplace_back("copies", std::to_string(copies));
  if (copies > 1 && collate) setup.options.emplace_back("Collate", *collate ? "True" : "False");
  if (!sides.empty()) setup.options.emplace_back("sides", sides);
  for (const auto& option : job.options) setup.options.push_back(option);
  return setup;
}

CupsQueueDefaults QueueDefaultsOnServer(const std::string& queue) {
  Connection c(queue);
  CupsQueueDefaults d;
  if (cups_dest_t* dest = LocalDest(queue, PrinterUri(queue))) {
    c.Restart();
    cups_dinfo_t* info = cupsCopyDestInfo(c.http(), dest);
    c.Restart();
    d = QueueDefaultsOf(c.http(), dest, info);
    if (info) cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
  }
  c.Check();
  return d;
}

namespace {

// The job of file on the queue, sent on a connection of its own; growing, if
// any, is the document that file is being written as.
int SendJob(const CupsJobSetup& setup, const std::string& title, SpoolFile& file,
            const std::function<void()>& process_messages, GrowingJobDocument* growing) {
  const std::string& queue = setup.queue;
  Connection c(queue);
  c.OnWait(&process_messages);
  const AttachedConnection attached(growing, c);

  // One Print-Job request that carries the document: the server makes the job
  // only once it has the whole request, so that a send cut short leaves none.
  Ipp request(ippNewRequest(IPP_OP_PRINT_JOB), ippDelete);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(queue).c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/pdf");
  cups_option_t* options = nullptr;
  int num_options = 0;
  for (const auto& [name, value] : setup.options)
    num_options = cupsAddOption(name.c_str(), value.c_str(), num_options, &options);
  cupsEncodeOptions2(request.get(), num_options, options, IPP_TAG_OPERATION);
  cupsEncodeOptions2(request.get(), num_options, options, IPP_TAG_JOB);
  cupsFreeOptions(num_options, options);

  const std::string resource = "/printers/" + queue;
  Ipp response(nullptr, ippDelete);
  try {
    response = Exchange(c, request.get(), resource, &file, queue);
  } catch (const EInOutError&) {
    // A stop that came while the answer was awaited ends the send as a stop.
    ThrowIfStopRequested();
    throw;
  }
  int job_id = 0;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
    job_id = ippGetInteger(a, 0);
  if (StopRequested()) {
    // The server took the job before the stop was seen: it is cancelled, with a
    // short wait for the server.
    if (job_id > 0 && !Failed(response.get())) {
      try {
        c.StopEndsAtOnce(false);
        c.Restart(kStopGrace);
        Ipp cancel(ippNewRequest(IPP_OP_CANCEL_JOB), ippDelete);
        ippAddString(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     PrinterUri(queue).c_str());
        ippAddInteger(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
        ippAddString(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        Exchange(c, cancel.get(), "/jobs/");
      } catch (const PlatformError&) {
        // The stop is what the user is told of.
      }
    }
    ThrowIfStopRequested();
  }
  if (Failed(response.get())) IppFailed(queue, response.get());
  if (job_id <= 0) JobFailed(queue, "the server gave the job no number");
  return job_id;
}

// Where libcups finds the server, which it keeps for each thread: a sender's
// thread takes the one of the thread that made it.
struct ServerChoice {
  std::string server = cupsServer();
  int port = ippPort();
  http_encryption_t encryption = cupsEncryption();
  std::string user = cupsUser();

  void Apply() const {
    cupsSetServer(server.c_str());
    ippSetPort(port);
    cupsSetEncryption(encryption);
    cupsSetUser(user.c_str());
  }
};

}  // namespace

int SendCupsJob(const CupsJobSetup& setup, const std::string& title, const std::string& path,
                const std::function<void()>& process_messages) {
  SpoolFile file(path);
  if (!file.IsOpen()) CannotReadSpool(setup.queue, errno);
  return SendJob(setup, title, file, process_messages, nullptr);
}

CupsJobStream::CupsJobStream(const CupsJobSetup& setup, std::string title, const std::string& path)
    : document_(std::make_shared<GrowingJobDocument>()) {
  auto file = std::make_shared<SpoolFile>(path, document_.get());
  if (!file->IsOpen()) CannotReadSpool(setup.queue, errno);
  sender_ = std::thread(
      [document = document_, file, setup, title = std::move(title), choice = ServerChoice()] {
        choice.Apply();
        int id = 0;
        std::exception_ptr failure;
        try {
          id = SendJob(setup, title, *file, {}, document.get());
        } catch (...) {
          failure = std::current_exception();
        }
        std::lock_guard lock(document->mutex);
        document->job_id = id;
        document->failure = failure;
        document->done = true;
        document->changed.notify_all();
      });
}

CupsJobStream::~CupsJobStream() { Cancel(); }

int CupsJobStream::Finish(const std::function<void()>& process_messages) {
  std::unique_lock lock(document_->mutex);
  document_->whole = true;
  document_->changed.notify_all();
  while (!document_->done) {
    document_->changed.wait_for(lock, std::chrono::duration<double>(kPollSeconds));
    if (!document_->done && process_messages) {
      lock.unlock();
      process_messages();
      lock.lock();
    }
  }
  const std::exception_ptr failure = document_->failure;
  const int id = document_->job_id;
  lock.unlock();
  sender_.join();
  if (failure) std::rethrow_exception(failure);
  return id;
}

void CupsJobStream::Cancel() {
  document_->Drop();
  if (sender_.joinable()) sender_.join();
}

}  // namespace qpl
