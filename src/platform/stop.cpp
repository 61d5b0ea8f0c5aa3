#include "platform/stop.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

namespace qpl {
namespace {

// -1: no request; otherwise the signal that asked (0: a Stop control). An atomic
// that needs no lock: set by a signal handler, read by the CUPS watchdog thread.
std::atomic<int> g_stop{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal_number) { g_stop = signal_number; }

std::string StopMessage(int signal_number) {
  if (signal_number == 0) return "Stopped";
  const char* name = sigabbrev_np(signal_number);
  return std::string("Stopped by SIG") + (name ? name : std::to_string(signal_number).c_str());
}

}  // namespace

void RequestStop(int signal_number) { g_stop = signal_number; }
bool StopRequested() { return g_stop >= 0; }
int StopSignal() {
  const int requested = g_stop.load();
  return requested > 0 ? requested : 0;
}
void ClearStopRequest() { g_stop = -1; }

void ThrowIfStopRequested() {
  const int requested = g_stop.load();
  if (requested >= 0) throw EStopped(StopMessage(requested), requested);
}

void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace qpl
