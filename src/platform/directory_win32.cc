#include <windows.h>

#include "platform/directory.h"

namespace korvane::platform {

ListStatus listMatches(const std::string& directory, const std::string& mask, NameMatcher,
                       std::vector<std::string>& names) {
  // The system's own search matches the wildcards, as users of Windows expect.
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + mask).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return ListStatus::kListed;
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? ListStatus::kNoDirectory
                                                                        : ListStatus::kFailed;
  }
  constexpr DWORD kPassedOver = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
  ListStatus status = ListStatus::kListed;
  do {
    if ((entry.dwFileAttributes & kPassedOver) == 0) names.emplace_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) status = ListStatus::kFailed;
  FindClose(search);
  return status;
}

}  // namespace korvane::platform
