#include "platform/cups_server.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cups_dest.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/stop.h"

namespace qpl {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait on the server looks at the clock and for a stop request.
constexpr double kPollSeconds = 0.25;
// How long a stopped send still waits for the server, to cancel a job it took.
constexpr auto kStopGrace = std::chrono::seconds(2);
// The size of the chunks the job is sent in.
constexpr std::size_t kChunk = std::size_t{64} << 10;

std::string Server() {
  const char* s = cupsServer();
  return s ? s : "localhost";
}

// " (printer "X")" for messages about the server, nothing for the default printer.
std::string ForPrinter(const std::string& printer) {
  return printer.empty() ? std::string() : " (printer \"" + printer + "\")";
}

[[noreturn]] void NoAnswer(const std::string& printer) {
  throw EInOutError("The CUPS server " + Server() + " did not answer within " +
                    std::to_string(CupsTimeout()) + " s" + ForPrinter(printer));
}

// A connection of our own to the server, whose waits end at its deadline. While
// a job is sent, they also end on a stop request.
struct Connection {
  http_t* http = nullptr;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(CupsTimeout());
  // Called while a wait goes on (the window's events).
  const std::function<void()>* process_messages = nullptr;
  // A stop request ends a wait at once (the job is being sent), or after
  // kStopGrace (its answer is awaited, so that a job taken can be cancelled).
  enum class OnStop { kWait, kEnd, kGrace } on_stop = OnStop::kWait;
  bool stopped = false;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (http) httpClose(http);
  }

  // A new exchange: the time limit counts from now.
  void Restart() { deadline = Clock::now() + std::chrono::seconds(CupsTimeout()); }
  // True when the deadline has passed: whatever libcups says then, the server
  // did not answer.
  bool TimedOut() const { return Clock::now() >= deadline; }

  // libcups asks after each kPollSeconds of a wait whether to go on.
  static int KeepWaiting(http_t*, void* data) {
    auto* c = static_cast<Connection*>(data);
    if (c->process_messages && *c->process_messages) (*c->process_messages)();
    if (StopRequested()) {
      if (c->on_stop == OnStop::kEnd) {
        c->stopped = true;
        return 0;
      }
      if (c->on_stop == OnStop::kGrace) {
        c->deadline = std::min(c->deadline, Clock::now() + kStopGrace);
        c->on_stop = OnStop::kWait;
      }
    }
    return Clock::now() < c->deadline ? 1 : 0;
  }
};

void Connect(Connection& c, const std::string& printer) {
  const int timeout = CupsTimeout();
  c.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                        timeout * 1000, nullptr);
  if (!c.http) {
    if (c.TimedOut()) NoAnswer(printer);
    const char* why = cupsLastErrorString();
    throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(printer) + ": " +
                      (why && *why ? std::string(why) : SystemReason(errno)));
  }
  httpSetTimeout(c.http, kPollSeconds, Connection::KeepWaiting, &c);
}

[[noreturn]] void ServerFailed(const std::string& printer, const Connection& c) {
  if (c.TimedOut()) NoAnswer(printer);
  const ipp_status_t status = cupsLastError();
  const char* why = cupsLastErrorString();
  const std::string reason = why && *why ? why : ippErrorString(status);
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL) {
    if (reason.find("imed out") != std::string::npos || errno == ETIMEDOUT) NoAnswer(printer);
    throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(printer) + ": " +
                      reason);
  }
  if (status == IPP_STATUS_ERROR_NOT_FOUND)
    throw EInOutError("There is no printer \"" + printer + "\"");
  throw EInOutError("The printer \"" + printer + "\" cannot take the job: " + reason);
}

std::string DefaultQueue(Connection& c) {
  ipp_t* response = cupsDoRequest(c.http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    if (response) ippDelete(response);
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
      throw EInOutError("No printer is available (no default printer is set)");
    ServerFailed("", c);
  }
  std::string name;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
    if (const char* v = ippGetString(a, 0, nullptr)) name = v;
  ippDelete(response);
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
  c.Restart();
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(name).c_str());
  static const char* const kWanted[] = {"printer-is-accepting-jobs", "printer-state",
                                        "printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kWanted);
  ipp_t* response = cupsDoRequest(c.http, request, "/");
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    if (response) ippDelete(response);
    ServerFailed(name, c);
  }
  std::string message;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
    if (const char* v = ippGetString(a, 0, nullptr)) message = v;
  const std::string because = message.empty() ? "" : ": " + message;
  bool accepting = true;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    accepting = ippGetBoolean(a, 0) != 0;
  int state = IPP_PSTATE_IDLE;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
    state = ippGetInteger(a, 0);
  ippDelete(response);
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

// The job's reason for failing, from libcups's last error or the connection's.
std::string Reason(http_t* http) {
  const char* why = cupsLastErrorString();
  if (why && *why) return why;
  if (http && httpError(http)) return SystemReason(httpError(http));
  return {};
}

[[noreturn]] void JobFailed(const std::string& queue, const std::string& reason) {
  throw EInOutError("The print job on printer \"" + queue + "\" failed" +
                    (reason.empty() ? "" : ": " + reason));
}

// The spooled document, read in chunks.
class SpoolFile {
 public:
  explicit SpoolFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~SpoolFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  // The bytes read into buffer, 0 at the end, -1 on a failure.
  ssize_t Read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
      ThrowIfStopRequested();
    }
  }

 private:
  int fd_;
};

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

std::string CheckCupsQueue(const std::string& wanted) {
  Connection c;
  Connect(c, wanted);
  return CheckQueue(c, wanted);
}

CupsJobSetup SetUpCupsJob(const std::string& wanted, PaperSize paper, const CupsJobOptions& job) {
  Connection c;
  Connect(c, wanted);
  CupsJobSetup setup;
  setup.queue = CheckQueue(c, wanted);
  const std::string& queue = setup.queue;

  // The destination with the lpoptions for it, and what the printer supports.
  Dest d;
  c.Restart();
  d.dest = cupsGetNamedDest(c.http, queue.c_str(), nullptr);
  if (!d.dest) ServerFailed(queue, c);
  c.Restart();
  d.info = cupsCopyDestInfo(c.http, d.dest);
  if (!d.info) ServerFailed(queue, c);

  if (!job.sides.empty() &&
      (!KnownSides(job.sides) ||
       !cupsCheckDestSupported(c.http, d.dest, d.info, "sides", job.sides.c_str())))
    throw EInOutError("The printer \"" + queue + "\" cannot print " + job.sides);

  // The paper as the printer knows it, with the margins it cannot print on.
  std::string media = MediaName(paper);
  cups_size_t size{};
  if (cupsGetDestMediaByName(c.http, d.dest, d.info, media.c_str(), CUPS_MEDIA_FLAGS_DEFAULT,
                             &size)) {
    if (size.media[0]) media = size.media;
    setup.left = Points(size.left);
    setup.top = Points(size.top);
    setup.right = Points(size.right);
    setup.bottom = Points(size.bottom);
  }

  // What the job leaves open is the queue's default, as lp would apply it.
  const CupsQueueDefaults defaults = QueueDefaultsOf(c.http, d.dest, d.info);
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

int SendCupsJob(const CupsJobSetup& setup, const std::string& title, const std::string& path,
                const std::function<void()>& process_messages) {
  const std::string& queue = setup.queue;
  SpoolFile file(path);
  if (!file.IsOpen())
    throw EInOutError("Cannot read the spooled job for printer \"" + queue +
                      "\": " + SystemReason(errno));

  Connection c;
  Connect(c, queue);
  c.process_messages = &process_messages;
  c.on_stop = Connection::OnStop::kEnd;

  // One Print-Job request that carries the document: the server makes the job
  // only once it has the whole request, so that a send cut short leaves none.
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/pdf");
  cups_option_t* options = nullptr;
  int num_options = 0;
  for (const auto& [name, value] : setup.options)
    num_options = cupsAddOption(name.c_str(), value.c_str(), num_options, &options);
  cupsEncodeOptions2(request, num_options, options, IPP_TAG_OPERATION);
  cupsEncodeOptions2(request, num_options, options, IPP_TAG_JOB);
  cupsFreeOptions(num_options, options);

  const std::string resource = "/printers/" + queue;
  // Why the send ended early: a stop, the time limit, or the server's failure.
  auto send_failed = [&](http_status_t status) {
    if (c.stopped || StopRequested()) ThrowIfStopRequested();
    if (c.TimedOut()) NoAnswer(queue);
    std::string reason = Reason(c.http);
    if (reason.empty() && status >= HTTP_STATUS_BAD_REQUEST) reason = httpStatus(status);
    JobFailed(queue, reason);
  };

  c.Restart();
  http_status_t status = cupsSendRequest(c.http, request, resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(request);
  if (status != HTTP_STATUS_CONTINUE) send_failed(status);
  std::vector<char> buffer(kChunk);
  for (;;) {
    if (process_messages) process_messages();
    ThrowIfStopRequested();
    const ssize_t n = file.Read(buffer.data(), buffer.size());
    if (n < 0)
      throw EInOutError("Cannot read the spooled job for printer \"" + queue +
                        "\": " + SystemReason(errno));
    if (n == 0) break;
    c.Restart();
    status = cupsWriteRequestData(c.http, buffer.data(), static_cast<std::size_t>(n));
    if (status != HTTP_STATUS_CONTINUE) send_failed(status);
  }

  // The whole job has gone: the server's answer says whether it took it. A stop
  // from now on waits a little for that answer, so that the job can be cancelled.
  c.on_stop = Connection::OnStop::kGrace;
  c.Restart();
  ipp_t* response = cupsGetResponse(c.http, resource.c_str());
  const ipp_status_t ipp_status = cupsLastError();
  int job_id = 0;
  if (response)
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
      job_id = ippGetInteger(a, 0);
  if (response) ippDelete(response);
  if (StopRequested()) {
    if (job_id > 0) {
      c.on_stop = Connection::OnStop::kWait;
      c.deadline = std::min(c.deadline, Clock::now() + kStopGrace);
      cupsCancelJob2(c.http, queue.c_str(), job_id, 0);
    }
    ThrowIfStopRequested();
  }
  if (!response || ipp_status > IPP_STATUS_OK_CONFLICTING) {
    if (c.TimedOut()) NoAnswer(queue);
    if (!response) JobFailed(queue, Reason(c.http));
    ServerFailed(queue, c);
  }
  if (job_id <= 0) JobFailed(queue, "the server gave the job no number");
  return job_id;
}

}  // namespace qpl
