#pragma once
// Where the program's help file may be, besides the folder the settings record.

#include <string>
#include <vector>

namespace qpl {

// The running program's own file (/proc/self/exe); "" when it cannot be told.
std::string ExecutablePath();

// The folders that may hold the help of the program at executable, in the order
// they are tried: the installed help folder (share/qpl/help beside the bin/
// folder the program is in), then, for a program in a build tree, the source's
// help/ folder (the source named in the build's CMakeCache.txt, or a source tree
// the program lies in). Only folders that exist are listed.
std::vector<std::string> HelpFoldersFor(const std::string& executable);

}  // namespace qpl
