#pragma once
// The help viewer: a window showing a help file (HTML) from its first page, with
// its links followed inside the window.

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
  QTextBrowser* browser_;
};

}  // namespace qpl
