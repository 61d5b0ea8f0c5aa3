/*
 * Turns a preset or a scripted answer into the chosen file's full path; a preset is used up before
 * the answer is looked at.
 */
#include "platform/dialogs.h"

#include <climits>
#include <cstdlib>

#include "platform/runtime.h"

namespace qpl {

bool TOpenDialog::TakePreset() {
  if (!preset_) return false;
  std::string path = std::move(*preset_);
  // A moved-from optional still holds a value, so only this reset makes the preset count once.
  preset_.reset();
  if (!path.empty() && path[0] != '/') path = GetDir() + "/" + path;
  FileName = path;
  DisplayName.clear();
  ChangeToFolderOf(path);
  return true;
}

bool ScriptedOpenDialog::Execute() {
  if (TakePreset()) return true;
  ++shown;
  if (!answer) return false;
  std::string path = *answer;
  if (!path.empty() && path[0] != '/') path = GetDir() + "/" + path;
  FileName = path;
  if (change_folder) ChangeToFolderOf(path);
  return true;
}

}  // namespace qpl
