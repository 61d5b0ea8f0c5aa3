// The report listing: prints the lines a caller put into the line buffer (the
// declaration summary, the table structure report) as a print job of its own.
//
// Report lines go through the source renderer, but without the per-line reset:
// the renderer starts once in the plain state and its state then runs on from one
// report line into the next. A quote or an open comment in one line therefore
// reaches into the lines after it, as it always has on paper.

#include <string>

#include "app/form1.h"

namespace qpl {

void TForm1::PrintReport() {
  OpenPrintJob();
  DescribeDocument(report_kind_);
  Gauge1.SetProgress(0);
  StartListingCounters();
  PrintPageHeader();

  State.Style.in_string = false;
  State.Style.style = pascal::kClassicPlain;
  // An empty report leaves LineIndex as it was.
  const int count = State.LineCount;
  if (count > 0) {
    for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
      BreakPageIfFull();
      LinkLine();
      if (Numbered()) PrintLineNumber();
      // The line that names the file or table is spelled as the file system
      // spells it (see PrintPageHeader).
      const TextEncoding text_encoding = canvas().Encoding();
      if (State.LineIndex == report_name_line_)
        canvas().SetEncoding(HostTextEncoding(LineBuffer[State.LineIndex], text_encoding));
      RenderLine();
      if (canvas().Encoding() != text_encoding) {
        // The channel draws what it holds by the encoding in force when it draws.
        PrinterText.Flush();
        canvas().SetEncoding(text_encoding);
      }
      // The step to the next line comes before the gauge here, and the gauge is not
      // filled after the loop: it keeps the last line's share.
      AdvanceLine();
      Gauge1.SetProgress(static_cast<int>(static_cast<long long>(State.LineIndex) * 100 / count));
    }
  }
  ClosePrintJob();
  report_name_line_ = -1;
}

}  // namespace qpl
