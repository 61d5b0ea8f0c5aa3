// Runs source lines through the declaration scan and the renderer, in boxed or
// channel mode, Windows-1252 or UTF-8, today's syntax or the classic one, on a
// printer that draws nothing. The first
// byte picks the options; the rest is the file's text, one line per LF.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/form1.h"

namespace {

// Text is measured at 20 units per byte, not per character, so a two-byte UTF-8 letter counts as
// 40 and a line of 124 bytes spans the full page width of 2480.
class NullCanvas : public qpl::Canvas {
 public:
  int TextWidth(std::string_view s) override { return static_cast<int>(s.size()) * 20; }
  int TextHeight(std::string_view) override { return 42; }
  int AverageCharWidth() override { return 20; }

 protected:
  void DoTextOut(int, int, std::string_view) override {}
  void DoRectangle(int, int, int, int) override {}
};

class NullPrinter : public qpl::Printer {
 public:
  qpl::Canvas& GetCanvas() override { return canvas_; }
  int PageWidth() const override { return 2480; }
  int PageHeight() const override { return 3508; }

 protected:
  void DoBeginDoc() override {}
  void DoNewPage() override {}
  void DoEndDoc() override {}
  void DoAbort() override {}

 private:
  NullCanvas canvas_;
};

// A constant time keeps a run dependent on the input bytes alone, so a failing input can be
// replayed.
class FixedClock : public qpl::Clock {
 public:
  std::time_t Now() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The option byte must exist: with size 0, data[0] would be read out of bounds and size - 1
  // would wrap around.
  if (size == 0) return 0;
  // The services are declared before the form, which holds pointers to them, so they are destroyed
  // after it.
  NullPrinter printer;
  qpl::HeadlessApplication application;
  qpl::ScriptedOpenDialog open_dialog;
  qpl::ScriptedPrintDialog print_dialog;
  FixedClock clock;
  qpl::FormServices services;
  services.printer = &printer;
  services.application = &application;
  services.open_dialog = &open_dialog;
  services.print_dialog = &print_dialog;
  services.clock = &clock;
  qpl::TForm1 form(services);

  const std::uint8_t options = data[0];
  form.CheckBox2.SetChecked(options & 1);
  form.CheckBox3.SetChecked(options & 2);
  form.State.Utf8Text = options & 4;
  // Bits 3 and 4 give a style from 0 to 3: an option byte of 24 gives 3, one of 8 gives 1.
  form.State.Style.style = (options >> 3) & 3;
  form.State.Style.in_string = options & 32;
  form.Syntax = (options & 64) ? qpl::pascal::Syntax::kClassic : qpl::pascal::Syntax::kToday;
  form.State.Style.in_implementation = options & 128;
  form.State.Style.nested_comments = options & 128;

  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!text.empty()) {
    // Without a further LF, end is npos and substr takes all that is left. "a\n\nb" gives three
    // lines, the middle one empty; a final LF adds no line.
    std::size_t end = text.find('\n');
    form.LineBuffer.Add(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }

  form.State.LineCount = form.LineBuffer.Count();
  form.CountPages();
  form.State.UnitPage = form.State.LineOnPage = 1;
  form.OpenPrintJob();
  form.PrintPageHeader();
  for (form.State.LineIndex = 0; form.State.LineIndex < form.State.LineCount;
       ++form.State.LineIndex) {
    form.ScanDeclarations();
    form.PrintSourceLine();
  }
  form.ClosePrintJob();
  return 0;
}
