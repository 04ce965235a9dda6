/*
 * Renames by path relative to the current directory without replacing the target. It uses
 * renameat2 with RENAME_NOREPLACE and, where the flag or call is missing, a hard link followed by
 * removing the old name.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_path.h"
#include "platform/rename.h"

namespace korvane::platform {

namespace {

RenameStatus failure() {
  return errno == EEXIST ? RenameStatus::kTargetExists : RenameStatus::kFailed;
}

RenameStatus linkThenUnlink(const char* from, const char* to) {
  if (link(from, to) != 0) return failure();
  // When the old name cannot be removed, the new link is removed so that only the old name
  // remains. The unlink's errno is then restored for the caller.
  if (unlink(from) != 0) {
    const int unlinkError = errno;
    unlink(to);
    errno = unlinkError;
    return RenameStatus::kFailed;
  }
  return RenameStatus::kRenamed;
}

}  // namespace

RenameStatus renameNoReplace(const std::string& from, const std::string& to) {
  const std::string nativeFrom = nativePath(from);
  const std::string nativeTo = nativePath(to);
  if (syscall(SYS_renameat2, AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(),
              RENAME_NOREPLACE) == 0) {
    return RenameStatus::kRenamed;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    return linkThenUnlink(nativeFrom.c_str(), nativeTo.c_str());
  }
  return failure();
}

}  // namespace korvane::platform
