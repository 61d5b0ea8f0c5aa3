// Compiled as a source of the core library is, and as one of the PDF printer's,
// by the tests Layering.A*SourceIncludingQtFailsToBuild, which pass only when
// the Qt header below cannot be found: those layers reach Qt through no include
// path.

#include "printing/canvas.h"

#include <QString>

int main() { return QString().size(); }
