#include <windows.h>

#include "platform/directory.h"

namespace korvane::platform {

bool passedOver(unsigned long attributes, unsigned long reparseTag) {
  constexpr DWORD kPassedOver =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((attributes & kPassedOver) != 0) return true;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

FolderStatus openFolder(const std::string& prefix, Folder& folder) {
  // No handle is kept: the names are looked up by path, which the system does not let a folder
  // in use be renamed under.
  folder.fd = -1;
  folder.prefix = prefix;
  const DWORD attributes = GetFileAttributesA(prefix.empty() ? "." : prefix.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH
               ? FolderStatus::kMissing
               : FolderStatus::kOpened;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderStatus::kOpened
                                                      : FolderStatus::kMissing;
}

void closeFolder(Folder& folder) {
  folder.fd = -1;
}

ListStatus listMatches(const Folder& folder, const std::string& mask, NameMatcher,
                       std::vector<std::string>& names) {
  const std::string& directory = folder.prefix;
  // The system's own search matches the wildcards, as users of Windows expect.
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + mask).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return ListStatus::kListed;
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? ListStatus::kListed
                                                                        : ListStatus::kFailed;
  }
  ListStatus status = ListStatus::kListed;
  do {
    // For a reparse point, the search gives its tag in dwReserved0.
    if (!passedOver(entry.dwFileAttributes, entry.dwReserved0)) {
      names.emplace_back(entry.cFileName);
    }
  } while (FindNextFileA(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) status = ListStatus::kFailed;
  FindClose(search);
  return status;
}

}  // namespace korvane::platform
