/*
 * Opens, duplicates, closes and lists folders on Windows. Each folder is kept as a handle in
 * `Folder::handle`, and this file leaves `fd` at -1. openFolder() and openSubfolder() both go
 * through openFolderAt(), which opens the path with backup semantics and then checks that it
 * really is a directory. Listings run FindFirstFileW over the folder's prefix followed by a mask,
 * and narrow each found name to UTF-8. After the loop, the search's last error tells a finished
 * listing from one cut short. passedOver() decides which entries listMatches() leaves out.
 */
#include <windows.h>

#include "platform/descriptors.h"
#include "platform/directory.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

// Any of the three attributes settles it at once. A file without the reparse attribute is kept
// whatever `reparseTag` holds. A reparse point counts only for the two link tags, so an archive
// file carrying a cloud placeholder's tag is kept.
bool passedOver(unsigned long attributes, unsigned long reparseTag) {
  constexpr DWORD kPassedOver =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((attributes & kPassedOver) != 0) return true;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

namespace {

// `linksRefused`: a folder reached through a symbolic link or a junction is refused, as a tree
// walk passes them over.
FolderStatus openFolderAt(const std::string& prefix, Folder& folder, bool linksRefused) {
  // Set before the open, so the prefix stands even where the open fails.
  folder.fd = -1;
  folder.prefix = prefix;
  // Shared for reading and writing but not for deletion: while the run holds it, no program
  // can rename, replace or remove the folder, so its path names the same folder throughout.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (linksRefused ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // An empty prefix means the current folder, opened as ".".
  const HANDLE handle =
      CreateFileW(widen(prefix.empty() ? "." : prefix).c_str(), FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Only these errors, which mean nothing usable stands at the path, map to kMissing; any other
    // error is kFailed.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
                   error == ERROR_DIRECTORY || error == ERROR_INVALID_DRIVE ||
                   error == ERROR_BAD_NET_NAME
               ? FolderStatus::kMissing
               : FolderStatus::kFailed;
  }
  // Backup semantics open a file as readily as a folder.
  BY_HANDLE_FILE_INFORMATION information;
  // A plain file, or with `linksRefused` a link or junction standing in the folder's place, is
  // answered as missing, and its handle is closed first.
  if (!GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (linksRefused && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    CloseHandle(handle);
    return FolderStatus::kMissing;
  }
  folder.handle = handle;
  return FolderStatus::kOpened;
}

}  // namespace

FolderStatus openFolder(const std::string& prefix, Folder& folder) {
  return openFolderAt(prefix, folder, false);
}

FolderStatus openSubfolder(const Folder& parent, const std::string& name, char separator,
                           Folder& folder, std::string& reason) {
  // The prefix grows by name and separator: "src\" with "lib" and '\\' gives "src\lib\".
  const FolderStatus status = openFolderAt(parent.prefix + name + separator, folder, true);
  if (status != FolderStatus::kOpened) reason = lastFailure();
  return status;
}

bool duplicateFolder(const Folder& from, Folder& to) {
  to.fd = -1;
  to.prefix = from.prefix;
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, static_cast<HANDLE>(from.handle), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  to.handle = copy;
  return true;
}

ListStatus listSubfolders(const Folder& folder, std::vector<std::string>& names,
                          std::string& reason) {
  WIN32_FIND_DATAW entry;
  // The mask "*" also yields "." and "..", which the loop drops.
  const HANDLE search = FindFirstFileW(widen(folder.prefix + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    // A search that finds nothing is a complete, empty listing.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return ListStatus::kListed;
    reason = lastFailure();
    return ListStatus::kFailed;
  }
  // Unlike passedOver(), every reparse point is left out here, whatever its tag.
  constexpr DWORD kPassedOver =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
  do {
    const std::wstring found = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (entry.dwFileAttributes & kPassedOver) == 0 && found != L"." && found != L"..") {
      names.push_back(narrow(entry.cFileName));
    }
  } while (FindNextFileW(search, &entry));
  ListStatus status = ListStatus::kListed;
  // The loop ends when FindNextFileW fails. Only ERROR_NO_MORE_FILES means it reached the end; on
  // any other error, the names found so far stay in `names`.
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    reason = lastFailure();
    status = ListStatus::kFailed;
  }
  FindClose(search);
  return status;
}

// Resetting the handle makes a second call do nothing.
void closeFolder(Folder& folder) {
  if (folder.handle != nullptr) CloseHandle(static_cast<HANDLE>(folder.handle));
  folder.handle = nullptr;
}

ListStatus listMatches(const Folder& folder, const std::string& mask, NameMatcher,
                       std::vector<std::string>& names, std::string* reason) {
  const std::string& directory = folder.prefix;
  // The system's own search matches the wildcards, as users of Windows expect.
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(widen(directory + mask).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // No match, and a missing or malformed path, both count as an empty listing rather than a
    // failure.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return ListStatus::kListed;
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return ListStatus::kListed;
    if (reason != nullptr) *reason = lastFailure();
    return ListStatus::kFailed;
  }
  ListStatus status = ListStatus::kListed;
  do {
    // For a reparse point, the search gives its tag in dwReserved0.
    if (!passedOver(entry.dwFileAttributes, entry.dwReserved0)) {
      names.push_back(narrow(entry.cFileName));
    }
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    if (reason != nullptr) *reason = lastFailure();
    status = ListStatus::kFailed;
  }
  FindClose(search);
  return status;
}

}  // namespace korvane::platform
