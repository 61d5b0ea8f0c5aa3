// Compiled as a source of the core library is, by the test
// Layering.ACoreSourceIncludingQtFailsToBuild, which passes only when the Qt header
// below cannot be found: the core reaches Qt through no include path.

#include "platform/canvas.h"

#include <QString>

int main() { return QString().size(); }
