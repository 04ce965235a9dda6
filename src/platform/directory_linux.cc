#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory.h"

namespace korvane::platform {

namespace {

bool isPlainFile(int directoryFd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
  struct stat info;
  if (fstatat(directoryFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(info.st_mode);
}

}  // namespace

ListStatus listMatches(const Folder& folder, const std::string& mask, NameMatcher matches,
                       std::vector<std::string>& names) {
  // A descriptor of its own, which closedir() closes; the folder's stays open for the run.
  const int listed = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return ListStatus::kFailed;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    close(listed);
    return ListStatus::kFailed;
  }
  ListStatus status = ListStatus::kListed;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) status = ListStatus::kFailed;
      break;
    }
    if (entry->d_name[0] == '.' || std::strchr(entry->d_name, '\\') != nullptr) continue;
    if (matches(mask, entry->d_name) && isPlainFile(dirfd(dir), *entry)) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  return status;
}

}  // namespace korvane::platform
