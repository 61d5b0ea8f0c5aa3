#pragma once
// The one Qt application object of the test binary. Widgets need a QApplication,
// so it is one even for tests that need only fonts and printing.

#include <QApplication>

namespace qpl::test {

inline void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qpl_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

}  // namespace qpl::test
