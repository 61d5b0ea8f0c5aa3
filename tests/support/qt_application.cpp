#include "support/qt_application.h"

#include <QtWidgets/QApplication>

namespace qpl::test {

void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qpl_tests";
  static char* argv[] = {name, nullptr};
  // A QApplication, not a QGuiApplication, so that widget tests can share it.
  // It lives until the process ends.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

}  // namespace qpl::test
