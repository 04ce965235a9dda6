#include <windows.h>

#include "platform/rename.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to,
                           const std::string&) {
  const std::wstring source = widen(folder.prefix + from);
  const std::wstring target = widen(folder.prefix + to);
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name. A program that has just
  // opened the file without sharing its rename (a scanner looking at a new file) is waited for,
  // a while, as the open of a recording waits.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), 0)) return MoveStatus::kDone;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == 50) break;
    Sleep(20);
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
