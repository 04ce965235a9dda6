#include <windows.h>

#include "platform/rename.h"

namespace korvane::platform {

RenameStatus renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name.
  if (MoveFileExA(from.c_str(), to.c_str(), 0)) return RenameStatus::kRenamed;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameStatus::kTargetExists
                                                                     : RenameStatus::kFailed;
}

}  // namespace korvane::platform
