#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/directory.h"

namespace korvane::platform {

namespace {

bool isPlainFile(int directoryFd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
  struct stat info;
  if (fstatat(directoryFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(info.st_mode);
}

bool isFolder(int directoryFd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info;
  if (fstatat(directoryFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(info.st_mode);
}

// Hands `take` every entry of `folder` that a name of the tool can reach (not hidden: no
// leading '.', and no '\\', which no path of the tool could name), with the listing's own
// descriptor; `reason`, where given, gets the system's words where the listing failed.
template <typename Take>
ListStatus forEachEntry(const Folder& folder, std::string* reason, Take take) {
  // A descriptor of its own, which closedir() closes; the folder's stays open for the run.
  const int listed = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
  if (dir == nullptr) {
    if (reason != nullptr) *reason = lastFailure();
    if (listed >= 0) close(listed);
    return ListStatus::kFailed;
  }
  ListStatus status = ListStatus::kListed;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        if (reason != nullptr) *reason = lastFailure();
        status = ListStatus::kFailed;
      }
      break;
    }
    if (entry->d_name[0] == '.' || std::strchr(entry->d_name, '\\') != nullptr) continue;
    take(dirfd(dir), *entry);
  }
  closedir(dir);
  return status;
}

}  // namespace

ListStatus listSubfolders(const Folder& folder, std::vector<std::string>& names,
                          std::string& reason) {
  return forEachEntry(folder, &reason, [&names](int listed, const dirent& entry) {
    if (isFolder(listed, entry)) names.emplace_back(entry.d_name);
  });
}

FolderStatus openSubfolder(const Folder& parent, const std::string& name, char separator,
                           Folder& folder, std::string& reason) {
  folder.prefix = parent.prefix + name + separator;
  folder.fd = openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.fd < 0) {
    reason = lastFailure();
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? FolderStatus::kMissing
                                                                 : FolderStatus::kFailed;
  }
  // A folder below may be another file system's.
  learnFileSystem(folder);
  return FolderStatus::kOpened;
}

bool duplicateFolder(const Folder& from, Folder& to) {
  to.fd = fcntl(from.fd, F_DUPFD_CLOEXEC, 0);
  to.prefix = from.prefix;
  to.closeReportsNothing = from.closeReportsNothing;
  to.locksPerName = from.locksPerName;
  return to.fd >= 0;
}

ListStatus listMatches(const Folder& folder, const std::string& mask, NameMatcher matches,
                       std::vector<std::string>& names, std::string* reason) {
  return forEachEntry(folder, reason, [&](int listed, const dirent& entry) {
    if (matches(mask, entry.d_name) && isPlainFile(listed, entry)) {
      names.emplace_back(entry.d_name);
    }
  });
}

}  // namespace korvane::platform
