/*
 * Shows an HTML help file in a text browser that fills its own window; each call to ShowContents
 * loads the given file and brings the window forward.
 */
#include "app/qt/help_viewer.h"

#include <QFile>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace qpl {

HelpViewer::HelpViewer(QWidget* owner)
    : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName("HelpViewer");
  setWindowTitle("QPL Help");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  browser_->setOpenExternalLinks(true);
  resize(640, 560);
}

void HelpViewer::ShowContents(const std::string& path) {
  // The help file is HTML whatever its extension says.
  browser_->setSource(QUrl::fromLocalFile(QFile::decodeName(path.c_str())),
                      QTextDocument::HtmlResource);
  browser_->scrollToAnchor("contents");
  // Runs after the jump to the anchor and overrides its vertical position, so the view starts at
  // the top.
  browser_->verticalScrollBar()->setValue(0);
  show();
  raise();
  activateWindow();
}

}  // namespace qpl
