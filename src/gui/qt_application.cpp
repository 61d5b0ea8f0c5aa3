/*
 * Connects the program's application interface to Qt: it drains the event queue, posts the quit,
 * and turns help requests and failures into windows. A failure in HelpCommand goes through
 * ShowError, is decoded by FromModelText and ends in the replaceable report callback. The main
 * window pointer is shared by the message box and the help viewer and is read when each is made,
 * so it has to be set before the first help request if that window is to own the viewer.
 */
#include "gui/qt_application.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QStringDecoder>

#include "gui/help_viewer.h"
#include "host/errors.h"
#include "host/runtime.h"

namespace qpl {

QString FromModelText(const std::string& text) {
  // Stateless makes a sequence cut off at the end count as an error. Otherwise a final lone 0xE9
  // could be held back as the start of a character, and the fallback below would not be taken.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return s;
  // Windows-1252: Latin-1 but for 0x80..0x9F (the unassigned ones kept as they are).
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  // The unsigned type keeps high bytes from turning negative. Byte 0x93 picks kHigh[19], which is
  // 0x201C; 0xE9 lies outside the table's range and becomes U+00E9.
  for (unsigned char b : text) out += QChar(b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : char16_t(b));
  return out;
}

QtApplication::QtApplication() {
  report = [this](const QString& message) { QMessageBox::critical(main_window_, "QPL", message); };
}

QtApplication::~QtApplication() {
  // A viewer without a main window has no other owner.
  if (viewer_ && !viewer_->parent()) delete viewer_.data();
}

HelpViewer* QtApplication::Viewer() const { return viewer_.data(); }

void QtApplication::ProcessMessages() {
  if (on_process) on_process();
  QCoreApplication::processEvents();
}

void QtApplication::Terminate() {
  Application::Terminate();
  ++quits_posted;
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, "exit", Qt::QueuedConnection, Q_ARG(int, 0));
}

void QtApplication::HelpCommand(int command, long data) {
  (void)command;
  (void)data;
  if (HelpFile.empty()) return;
  std::optional<std::string> path = ResolveHostPath(HelpFile);
  std::string name = path ? *path : HelpFile;
  try {
    if (!path || !FileExists(*path))
      throw EFOpenError("Cannot find the help file " + HelpFile + "." +
                        (HelpNote.empty() ? "" : " " + HelpNote));
    ReadWholeFile(*path);  // a file that cannot be read is reported here, not shown blank
  } catch (const PlatformError& e) {
    ShowError(e.what());
    return;
  }
  // The QPointer turns null when the main window deletes the viewer, so a later request builds a
  // new one.
  if (!viewer_) viewer_ = new HelpViewer(main_window_);
  viewer_->ShowContents(name);
}

void QtApplication::ShowError(const std::string& message) {
  if (report) report(FromModelText(message));
}

}  // namespace qpl
