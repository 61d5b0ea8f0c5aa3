#pragma once
// What a Lazarus project file (.lpi, XML beside the .lpr) says about where its
// units are.

#include <string>
#include <string_view>
#include <vector>

namespace qpl {

// The folders the project adds to the unit search path: the entries of every
// <OtherUnitFiles Value="..."/> in lpi (the compiler options and those of each
// build mode), in order, each once, with "\" turned to "/" and XML's character
// entities decoded. Relative entries are relative to the project's folder. An
// entry with an IDE macro ("$(LazarusDir)") or a drive letter ("C:\...") is
// left out: it names a folder of the IDE or of another machine.
std::vector<std::string> LazarusUnitFolders(std::string_view lpi);

}  // namespace qpl
