#include "app/qt/help_viewer.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace qpl {

HelpViewer::HelpViewer(QWidget* owner)
    : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName("HelpViewer");
  setWindowTitle("QPL Help");
  setAccessibleName("QPL Help");
  browser_->setAccessibleName("Help contents");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  browser_->setOpenExternalLinks(true);
  // Escape and Ctrl+W close the viewer, whichever of its parts has the focus.
  for (const QKeySequence& key :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }
  FitScreen();
}

// The designed size is 640 by 560 pixels at 96 per inch: scaled to the screen's
// resolution and kept within the screen's free area, so that the whole viewer,
// frame included, can be seen at any scale.
void HelpViewer::FitScreen() {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const double scale = s ? s->logicalDotsPerInch() / 96.0 : 1.0;
  QSize size(static_cast<int>(640 * scale), static_cast<int>(560 * scale));
  if (s) {
    const QRect free = s->availableGeometry();
    // Room for the window manager's frame around the viewer.
    const QSize room = free.size() * 9 / 10;
    size = size.boundedTo(room);
    resize(size);
    move(free.center() - QPoint(size.width() / 2, size.height() / 2));
    return;
  }
  resize(size);
}

void HelpViewer::ShowContents(const std::string& path) {
  // The help file is HTML whatever its extension says.
  browser_->setSource(QUrl::fromLocalFile(QFile::decodeName(path.c_str())),
                      QTextDocument::HtmlResource);
  browser_->scrollToAnchor("contents");
  browser_->verticalScrollBar()->setValue(0);
  if (!isVisible()) FitScreen();
  show();
  raise();
  activateWindow();
}

}  // namespace qpl
