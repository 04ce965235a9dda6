#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// With neither a rename that refuses to replace nor hard links: `to` is made exclusively, which
// every file system can refuse, and then replaced by the rename. Two runs whose recordings share
// a backup name ("rec001" and "rec002" both keep "recvoc") never both find it free, however long
// either is held between its steps, and no lock that users take for their own is involved.
MoveStatus claimThenRename(int dir, const char* from, const char* to, const std::string& claim) {
  const int claimed = openat(dir, to, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                             S_IRUSR | S_IWUSR);
  if (claimed < 0) return failure();
  // Locked while it stands, so that a run that finds it knows a live claim from a killed one's;
  // a file system without locks claims all the same.
  flock(claimed, LOCK_EX | LOCK_NB);
  const bool done =
      write(claimed, claim.data(), claim.size()) == static_cast<ssize_t>(claim.size()) &&
      renameat(dir, from, dir, to) == 0;
  if (!done) {
    const int error = errno;
    // Only the claim is removed: what holds its bytes, or the start of them, is no one's but a
    // claim's, and a rename that did happen after all left the renamed file there instead.
    const int standing = openat(dir, to, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (standing >= 0) {
      std::string held(claim.size() + 1, '\0');
      const ssize_t got = read(standing, held.data(), held.size());
      if (got >= 0 && static_cast<size_t>(got) <= claim.size() &&
          claim.compare(0, static_cast<size_t>(got), held, 0, static_cast<size_t>(got)) == 0) {
        unlinkat(dir, to, 0);
      }
      close(standing);
    }
    close(claimed);
    errno = error;
    return MoveStatus::kFailed;
  }
  close(claimed);
  return MoveStatus::kDone;
}

MoveStatus linkThenUnlink(int dir, const char* from, const char* to, const std::string& claim) {
  if (linkat(dir, from, dir, to, 0) != 0) {
    if (errno == EEXIST || !unsupported(errno)) return failure();
    return claimThenRename(dir, from, to, claim);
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

MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to,
                           const std::string& claim) {
  const std::string nativeFrom = nativePath(from);
  const std::string nativeTo = nativePath(to);
  if (syscall(SYS_renameat2, folder.fd, nativeFrom.c_str(), folder.fd, nativeTo.c_str(),
              RENAME_NOREPLACE) == 0) {
    return MoveStatus::kDone;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    return linkThenUnlink(folder.fd, nativeFrom.c_str(), nativeTo.c_str(), claim);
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
