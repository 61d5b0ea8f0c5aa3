#include "gui/quit_on_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "host/stop.h"

namespace qpl {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The pipe the handler wakes the event loop through, and the handlers found.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signal{0};
struct sigaction g_previous[kSignals.size()];

void OnSignal(int signal_number) {
  const int saved = errno;
  RequestStop(signal_number);
  g_signal = signal_number;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds a wake-up: nothing is lost.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void(int)> on_signal)
    : on_signal_(std::move(on_signal)) {
  if (g_pipe[0] >= 0) throw std::logic_error("QuitOnSignals: one at a time");
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // no pipe: the signals keep their default, ending the process
  }
  g_signal = 0;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Wake(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call blocked on a device or the print server returns, and
  // the stop request is seen.
  action.sa_flags = 0;
  for (std::size_t k = 0; k < kSignals.size(); ++k)
    ::sigaction(kSignals[k], &action, &g_previous[k]);
}

QuitOnSignals::~QuitOnSignals() {
  if (g_pipe[0] < 0) return;
  for (std::size_t k = 0; k < kSignals.size(); ++k)
    ::sigaction(kSignals[k], &g_previous[k], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void QuitOnSignals::Wake() {
  unsigned char bytes[16];
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  signal_ = g_signal;
  if (signal_ != 0 && on_signal_) on_signal_(signal_);
}

}  // namespace qpl
