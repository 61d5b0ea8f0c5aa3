#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C in the terminal the window was started
// from, a logout, kill) end the window the way its close box does: a print that
// is running stops first, with its temporary files removed and nothing
// delivered, and then the application quits.
//
// The handler only records the signal, as a stop request that a running print
// sees where it next processes messages (host/stop.h), and wakes the event
// loop through a pipe; the rest runs there, in on_signal.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qpl {

class QuitOnSignals : public QObject {
 public:
  // One at a time: it owns the handlers until it goes, then puts back the ones
  // it found.
  explicit QuitOnSignals(std::function<void(int signal_number)> on_signal);
  ~QuitOnSignals() override;
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // The last signal that arrived; 0 when none did.
  int Signal() const { return signal_; }

 private:
  void Wake();

  std::function<void(int)> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
  int signal_ = 0;
};

}  // namespace qpl
