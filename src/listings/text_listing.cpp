// The text listing: lines printed as they stand, a line longer than 98 characters
// split once, the rest on one continuation line below it.

#include "app/form1.h"

namespace qpl {
namespace {
constexpr std::size_t kSplitAt = 98;
constexpr int kChannelIndent = 22;
}  // namespace

void TForm1::PrintTextFile() {
  LoadFile();
  OpenPrintJob();
  DescribeDocument(DocumentKind::Text);
  PrintPageHeader();

  const std::string indent(kChannelIndent, ' ');
  auto print_text = [&](const std::string& text) {
    if (Boxed()) {
      canvas().TextOut(BodyLeft, State.PenY, text);
    } else {
      if (!Numbered()) {
        PrinterText.Write(indent);
        PrinterText.Flush();
      }
      PrinterText.Write(text);
      PrinterText.WriteLn();
    }
  };

  std::string continuation;
  bool continued = false;
  const int count = State.LineCount;
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
    BreakPageIfFull();
    const std::string& line = LineBuffer[State.LineIndex];
    if (line.size() > kSplitAt) {
      continuation = line.substr(kSplitAt);
      std::string head = line.substr(0, kSplitAt);
      LineBuffer.Set(State.LineIndex, head);
      continued = true;
    }
    if (Numbered()) PrintLineNumber();
    print_text(LineBuffer[State.LineIndex]);
    if (continued) {
      continued = false;
      --State.LinesPerPage;
      State.PenY += LinePitch;
      if (Numbered()) PrintLineNumber();
      print_text(continuation);
    }
    Gauge1.SetProgress(static_cast<int>(static_cast<long long>(State.LineIndex) * 100 / count));
    AdvanceLine();
  }
  Gauge1.SetProgress(100);
  ClosePrintJob();
}

}  // namespace qpl
