#pragma once
// The paper sizes a printer takes, in device units of the 300 dpi page and in
// the whole points PDF viewers report.

namespace qpl {

enum class PaperSize { A4, Letter };

// Width and height of the paper in device units (A4: 2480 x 3508, Letter: 2550 x 3300).
int PaperWidth(PaperSize paper);
int PaperHeight(PaperSize paper);

// Width and height in points (A4 rounded to 595 x 842, Letter 612 x 792).
int PaperPointsWidth(PaperSize paper);
int PaperPointsHeight(PaperSize paper);

}  // namespace qpl
