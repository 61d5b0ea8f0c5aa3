#pragma once
// The services a TForm1 is built over, as tests and benchmarks give them: scripted
// dialogs, a fixed clock, a printer and an application of the caller's choice.
// Header-only, so that the benchmarks can use it without the test support library.

#include <ctime>
#include <string>
#include <utility>

#include "app/form1.h"
#include "host/application.h"
#include "host/dialogs.h"
#include "host/runtime.h"

namespace qpl::test {

class FixedClock : public Clock {
 public:
  std::time_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  std::time_t Now() override { return now; }
};

template <typename PrinterT, typename ApplicationT = HeadlessApplication>
struct FormServicesOf {
  FormServicesOf() = default;
  // For a printer built from arguments: FormServicesOf<PdfPrinter> f(std::in_place, path, paper).
  template <typename... Args>
  explicit FormServicesOf(std::in_place_t /*unused*/, Args&&... args)
      : printer(std::forward<Args>(args)...) {}

  PrinterT printer;
  ApplicationT application;
  ScriptedOpenDialog open_dialog;
  ScriptedPrintDialog print_dialog;
  FixedClock clock;

  // The services over these members; an empty settings_path is the form's default.
  FormServices Services(std::string settings_path = "") {
    FormServices s;
    s.printer = &printer;
    s.application = &application;
    s.open_dialog = &open_dialog;
    s.print_dialog = &print_dialog;
    s.clock = &clock;
    s.settings_path = std::move(settings_path);
    return s;
  }
};

}  // namespace qpl::test
