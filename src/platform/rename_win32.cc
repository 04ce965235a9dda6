#include <windows.h>

#include "platform/rename.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name.
  if (MoveFileExW(widen(folder.prefix + from).c_str(), widen(folder.prefix + to).c_str(), 0)) {
    return MoveStatus::kDone;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveStatus::kTargetExists
                                                                     : MoveStatus::kFailed;
}

// Windows has hard links on NTFS, but no exchange of two names to go with them; the backup is
// made by the rename in turn.
MoveStatus linkNoReplace(const Folder&, const std::string&, const std::string&) {
  return MoveStatus::kUnsupported;
}

MoveStatus exchangeNames(const Folder&, const std::string&, const std::string&) {
  return MoveStatus::kUnsupported;
}

}  // namespace korvane::platform
