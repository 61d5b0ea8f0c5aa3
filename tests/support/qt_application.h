#pragma once
// The one Qt application object of the test binary, for tests that need Qt's
// fonts, painting or widgets (QT_QPA_PLATFORM=offscreen runs them without a display).

namespace qpl::test {

// Creates the application object on first use; later calls, and calls after some
// other code created one, do nothing.
void EnsureQtApplication();

}  // namespace qpl::test
