#include "platform/cups_server.h"

#include <cups/cups.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/errors.h"

namespace qpl {
namespace {

std::string Server() {
  const char* s = cupsServer();
  return s ? s : "localhost";
}

// libcups asks whether to go on waiting after each timeout: never.
int GiveUp(http_t*, void*) { return 0; }

struct Connection {
  http_t* http = nullptr;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // True when the time limit has passed since the exchange started: whatever
  // libcups says then, the server did not answer.
  bool TimedOut() const {
    return std::chrono::steady_clock::now() - started >=
           std::chrono::milliseconds(CupsTimeout() * 1000 - 200);
  }
  ~Connection() {
    if (http) httpClose(http);
  }
};

// " (printer "X")" for messages about the server, nothing for the default printer.
std::string ForPrinter(const std::string& printer) {
  return printer.empty() ? std::string() : " (printer \"" + printer + "\")";
}

// A connection of our own, so that its waits have the time limit.
void Connect(Connection& c, const std::string& printer) {
  const int timeout = CupsTimeout();
  int cancel = 0;
  c.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                        timeout * 1000, &cancel);
  if (!c.http) {
    if (c.TimedOut())
      throw EInOutError("The CUPS server " + Server() + " did not answer within " +
                        std::to_string(timeout) + " s" + ForPrinter(printer));
    const char* why = cupsLastErrorString();
    throw EInOutError("CUPS cannot be reached at " + Server() + ForPrinter(printer) + ": " +
                      (why && *why ? why : std::strerror(errno)));
  }
  httpSetTimeout(c.http, timeout, GiveUp, nullptr);
}

[[noreturn]] void ServerFailed(const std::string& printer, const Connection* c = nullptr) {
  if (c && c->TimedOut())
    throw EInOutError("The CUPS server " + Server() + " did not answer within " +
                      std::to_string(CupsTimeout()) + " s" + ForPrinter(printer));
  const ipp_status_t status = cupsLastError();
  const char* why = cupsLastErrorString();
  const std::string reason = why && *why ? why : ippErrorString(status);
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL) {
    if (reason.find("imed out") != std::string::npos || errno == ETIMEDOUT)
      throw EInOutError("The CUPS server " + Server() + " did not answer within " +
                        std::to_string(CupsTimeout()) + " s" + ForPrinter(printer));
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
    ServerFailed("", &c);
  }
  std::string name;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
    if (const char* v = ippGetString(a, 0, nullptr)) name = v;
  ippDelete(response);
  if (name.empty()) throw EInOutError("No printer is available (no default printer is set)");
  return name;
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

std::string CheckCupsQueue(const std::string& wanted) {
  Connection c;
  Connect(c, wanted);
  const std::string name = wanted.empty() ? DefaultQueue(c) : wanted;

  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const kWanted[] = {"printer-is-accepting-jobs", "printer-state",
                                        "printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kWanted);
  ipp_t* response = cupsDoRequest(c.http, request, "/");
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    if (response) ippDelete(response);
    ServerFailed(name, &c);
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

void CheckCupsJobSent(const std::string& printer) {
  if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return;
  ServerFailed(printer);
}

namespace {
CupsDeadline::Cleanup g_cleanup = nullptr;
}

struct CupsDeadline::State {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watcher;
};

void CupsDeadline::SetCleanup(Cleanup cleanup) { g_cleanup = cleanup; }

CupsDeadline::CupsDeadline(const std::string& printer) : state_(new State) {
  const int timeout = CupsTimeout();
  State* s = state_;
  s->watcher = std::thread([s, printer, timeout] {
    std::unique_lock lock(s->mutex);
    if (s->done_changed.wait_for(lock, std::chrono::seconds(timeout), [s] { return s->done; }))
      return;
    // The print engine waits on the server without a limit: the command ends here.
    std::fprintf(stderr,
                 "qpl-print: The CUPS server %s did not answer within %d s (printer \"%s\")\n",
                 Server().c_str(), timeout, printer.c_str());
    if (g_cleanup) g_cleanup();
    std::_Exit(3);
  });
}

CupsDeadline::~CupsDeadline() {
  {
    std::lock_guard lock(state_->mutex);
    state_->done = true;
  }
  state_->done_changed.notify_all();
  state_->watcher.join();
  delete state_;
}

}  // namespace qpl
