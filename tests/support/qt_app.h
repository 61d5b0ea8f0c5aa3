#pragma once
// The one Qt application object of the test binary. Widgets need a QApplication,
// so it is one even for tests that need only fonts and printing; a test binary
// built without the window has no widgets and makes a QGuiApplication.

#if QPL_TESTS_WITH_GUI
#include <QApplication>
#else
#include <QGuiApplication>
#endif

namespace qpl::test {

inline void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qpl_tests";
  static char* argv[] = {name, nullptr};
#if QPL_TESTS_WITH_GUI
  static QApplication* app = new QApplication(argc, argv);
#else
  static QGuiApplication* app = new QGuiApplication(argc, argv);
#endif
  (void)app;
}

}  // namespace qpl::test
