#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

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

// Held by a run of Korvane from its look at a name to its rename into it, where the file system
// cannot refuse to replace (exFAT or FAT through FUSE). Two runs whose recordings share a backup
// name ("rec001" and "rec002" both keep "recvoc") would otherwise both see the name free, and
// the later rename would replace the other run's backup. The lock is on the folder, which every
// run opens: held for microseconds, waited for at most five seconds, nothing is left by a kill,
// and a file system without locks goes on without it.
class FolderRenameLock {
 public:
  explicit FolderRenameLock(int dir) : dir_(dir) {
    for (int attempt = 0; attempt < 250; ++attempt) {
      if (flock(dir_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      usleep(20000);
    }
  }
  ~FolderRenameLock() {
    if (held_) flock(dir_, LOCK_UN);
  }
  FolderRenameLock(const FolderRenameLock&) = delete;
  FolderRenameLock& operator=(const FolderRenameLock&) = delete;

 private:
  int dir_;
  bool held_ = false;
};

MoveStatus linkThenUnlink(int dir, const char* from, const char* to) {
  if (linkat(dir, from, dir, to, 0) != 0) {
    if (errno == EEXIST || !unsupported(errno)) return failure();
    // No hard links either: the last resort is to look, then rename, with no other run of
    // Korvane in between. Another program that makes a file at `to` in those microseconds is
    // not seen.
    const FolderRenameLock otherRunsWait(dir);
    struct stat standing;
    if (fstatat(dir, to, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return MoveStatus::kTargetExists;
    }
    if (errno != ENOENT) return MoveStatus::kFailed;
    return renameat(dir, from, dir, to) == 0 ? MoveStatus::kDone : failure();
  }
  if (unlinkat(dir, from, 0) != 0) {
    const int unlinkError = errno;
    unlinkat(dir, to, 0);
    errno = unlinkError;
    return MoveStatus::kFailed;
  }
  return MoveStatus::kDone;
}

}  // namespace

MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  const std::string nativeFrom = nativePath(from);
  const std::string nativeTo = nativePath(to);
  if (syscall(SYS_renameat2, folder.fd, nativeFrom.c_str(), folder.fd, nativeTo.c_str(),
              RENAME_NOREPLACE) == 0) {
    return MoveStatus::kDone;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    return linkThenUnlink(folder.fd, nativeFrom.c_str(), nativeTo.c_str());
  }
  return failure();
}

MoveStatus linkNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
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
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return MoveStatus::kUnsupported;
  return MoveStatus::kFailed;
}

}  // namespace korvane::platform
