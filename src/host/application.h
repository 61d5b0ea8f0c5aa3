#pragma once
// The application object as the window model sees it.

#include <functional>
#include <string>
#include <vector>

namespace qpl {

inline constexpr int HELP_CONTENTS = 3;

class Application {
 public:
  virtual ~Application() = default;
  // Handles the window messages waiting in the queue, then returns. The views
  // repaint the labels and panels here.
  virtual void ProcessMessages() = 0;
  // Asks the application to end: the program ends when its message loop takes
  // the request, that is after the running command has returned.
  virtual void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // The help file that help requests go to.
  std::string HelpFile;
  // What a viewer that cannot find HelpFile says after its name: where else the
  // file was looked for and how to point the program to it. Empty: nothing.
  std::string HelpNote;
  // Passes a help request to the help viewer when HelpFile is not empty.
  virtual void HelpCommand(int command, long data) {
    (void)command;
    (void)data;
  }

 private:
  bool terminated_ = false;
};

// An application without windows (tests, qpl-print): messages are handed to a
// callback so that a front end can mirror the model.
class HeadlessApplication : public Application {
 public:
  void ProcessMessages() override {
    ++processed;
    if (on_process) on_process();
  }
  void HelpCommand(int command, long data) override {
    help_requests.push_back({HelpFile, command});
    (void)data;
  }
  struct HelpRequest {
    std::string file;
    int command;
  };
  std::vector<HelpRequest> help_requests;
  int processed = 0;
  std::function<void()> on_process;
};

}  // namespace qpl
