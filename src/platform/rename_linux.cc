/*
 * Renames, links and swaps names relative to the folder's open descriptor, so every name resolves
 * inside that folder. renameat2 is reached through syscall with RENAME_NOREPLACE or
 * RENAME_EXCHANGE. Failures become a MoveStatus: EEXIST gives kTargetExists, the errors of a
 * kernel or file system lacking the operation give kUnsupported, and anything else gives kFailed.
 * errno is left set for the caller.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/native_path.h"
#include "platform/rename.h"

namespace korvane::platform {

namespace {

MoveStatus failure() {
  return errno == EEXIST ? MoveStatus::kTargetExists : MoveStatus::kFailed;
}

// What a file system without the operation answers.
bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  if (syscall(SYS_renameat2, folder.fd, nativePath(from).c_str(), folder.fd, nativePath(to).c_str(),
              RENAME_NOREPLACE) == 0) {
    return MoveStatus::kDone;
  }
  // EINVAL comes from a file system without the flag and ENOSYS from a kernel without the call.
  // EEXIST falls through to kTargetExists.
  if (errno == EINVAL || errno == ENOSYS) return MoveStatus::kUnsupported;
  return failure();
}

MoveStatus renameOnto(const Folder& folder, const std::string& from, const std::string& to) {
  if (renameat(folder.fd, nativePath(from).c_str(), folder.fd, nativePath(to).c_str()) == 0) {
    return MoveStatus::kDone;
  }
  // renameat replaces any target, so no error is reported as kTargetExists.
  return MoveStatus::kFailed;
}

MoveStatus linkNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  // With flags 0, linkat does not follow a symlink at `from`. It fails with EEXIST when `to`
  // exists.
  if (linkat(folder.fd, nativePath(from).c_str(), folder.fd, nativePath(to).c_str(), 0) == 0) {
    return MoveStatus::kDone;
  }
  // EPERM is also what vfat and exFAT answer for a hard link.
  if (errno != EEXIST && unsupported(errno)) return MoveStatus::kUnsupported;
  return failure();
}

MoveStatus exchangeNames(const Folder& folder, const std::string& a, const std::string& b) {
  if (syscall(SYS_renameat2, folder.fd, nativePath(a).c_str(), folder.fd, nativePath(b).c_str(),
              RENAME_EXCHANGE) == 0) {
    return MoveStatus::kDone;
  }
  // No error maps to kTargetExists here, because an exchange needs both names to exist.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return MoveStatus::kUnsupported;
  return MoveStatus::kFailed;
}

}  // namespace korvane::platform
