#pragma once
// The application object of the GUI: message processing, the end of the program,
// the help viewer and the standard error report.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "host/application.h"

namespace qpl {

class HelpViewer;

class QtApplication : public Application {
 public:
  QtApplication();
  ~QtApplication() override;

  // Mirrors the model in the view (on_process), then handles the window events
  // waiting in the queue, where the labels and panels repaint.
  void ProcessMessages() override;
  // Posts a quit: when the main loop takes it, that is after the running command
  // has returned, the loop ends and the program with it.
  void Terminate() override;
  // HELP_CONTENTS (and any other command) shows the first page of HelpFile in the
  // help viewer; a backslash in HelpFile is a folder separator. A file that cannot
  // be read is reported and nothing else happens.
  void HelpCommand(int command, long data) override;

  // The standard error report: a message box with the message (replaceable, so
  // that tests can collect the messages instead).
  void ShowError(const std::string& message);

  // The window that owns the help viewer and the message boxes.
  void SetMainWindow(QWidget* window) { main_window_ = window; }

  std::function<void()> on_process;
  std::function<void(const QString&)> report;
  int quits_posted = 0;

  // The viewer, once help was shown; null before.
  HelpViewer* Viewer() const;

 private:
  QWidget* main_window_ = nullptr;
  QPointer<HelpViewer> viewer_;
};

// Decodes 8-bit text of the model for display: UTF-8 when it is valid UTF-8 (the
// file names of this host), else Windows-1252.
QString FromModelText(const std::string& text);

}  // namespace qpl
