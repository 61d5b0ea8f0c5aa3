/*
 * Answers the file chooser from a preset path, made absolute with GetDir() before the current
 * folder may change.
 */
#include "platform/dialogs.h"

#include <climits>
#include <cstdlib>

#include "platform/runtime.h"

namespace qpl {

bool ScriptedOpenDialog::Execute() {
  ++shown;
  if (!answer) return false;
  std::string path = *answer;
  if (!path.empty() && path[0] != '/') path = GetDir() + "/" + path;
  FileName = path;
  if (change_folder) ChangeToFolderOf(path);
  return true;
}

}  // namespace qpl
