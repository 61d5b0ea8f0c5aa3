/*
 * Chooses page dimensions by a two-way test, so whatever is not A4 gets the Letter figures.
 */
#include "platform/paper.h"

namespace qpl {

int PaperWidth(PaperSize paper) { return paper == PaperSize::A4 ? 2480 : 2550; }
int PaperHeight(PaperSize paper) { return paper == PaperSize::A4 ? 3508 : 3300; }

int PaperPointsWidth(PaperSize paper) { return paper == PaperSize::A4 ? 595 : 612; }
int PaperPointsHeight(PaperSize paper) { return paper == PaperSize::A4 ? 842 : 792; }

}  // namespace qpl
