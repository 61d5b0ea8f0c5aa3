#pragma once
// The help viewer: a window showing a help file (HTML) from its first page, with
// its links followed inside the window. It opens sized to the screen's
// resolution and within the screen, and Escape or Ctrl+W closes it.

#include <QTextBrowser>
#include <QWidget>
#include <string>

namespace qpl {

class HelpViewer : public QWidget {
  Q_OBJECT

 public:
  explicit HelpViewer(QWidget* owner);
  // Shows the contents page of the file (a host path) and brings the window up.
  void ShowContents(const std::string& path);
  QTextBrowser* Browser() const { return browser_; }

 private:
  void FitScreen();
  QTextBrowser* browser_;
};

}  // namespace qpl
