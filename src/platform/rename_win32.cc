#include <windows.h>

#include "platform/rename.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

namespace {

// A program that has just opened the file without sharing its rename (a scanner looking at a new
// file) is waited for, a while, as the open of a recording waits.
MoveStatus move(const Folder& folder, const std::string& from, const std::string& to, DWORD flags) {
  const std::wstring source = widen(folder.prefix + from);
  const std::wstring target = widen(folder.prefix + to);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), flags)) return MoveStatus::kDone;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == 50) break;
    Sleep(20);
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveStatus::kTargetExists
                                                                     : MoveStatus::kFailed;
}

}  // namespace

// Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name, on every file system.
MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  return move(folder, from, to, 0);
}

MoveStatus renameOnto(const Folder& folder, const std::string& from, const std::string& to) {
  return move(folder, from, to, MOVEFILE_REPLACE_EXISTING);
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
