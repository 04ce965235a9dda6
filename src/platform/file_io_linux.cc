#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/descriptors.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "platform/rename.h"

namespace korvane::platform {

namespace {

FileInfo describe(const struct stat& status) {
  FileInfo info;
  info.size = static_cast<uint64_t>(status.st_size);
  info.mode = status.st_mode & 07777;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  info.links = static_cast<unsigned>(status.st_nlink);
  info.device = static_cast<uint64_t>(status.st_dev);
  info.inode = static_cast<uint64_t>(status.st_ino);
  info.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
  info.modifiedNanoseconds = static_cast<long>(status.st_mtim.tv_nsec);
  info.accessedSeconds = static_cast<int64_t>(status.st_atim.tv_sec);
  info.accessedNanoseconds = static_cast<long>(status.st_atim.tv_nsec);
  info.changedSeconds = static_cast<int64_t>(status.st_ctim.tv_sec);
  info.changedNanoseconds = static_cast<long>(status.st_ctim.tv_nsec);
  return info;
}

// The nanoseconds' type differs between 32- and 64-bit builds.
struct timespec timeOf(const struct statx_timestamp& time) {
  struct timespec converted = {};
  converted.tv_sec = static_cast<time_t>(time.tv_sec);
  converted.tv_nsec = static_cast<decltype(converted.tv_nsec)>(time.tv_nsec);
  return converted;
}

// Asks the file system itself, not the kernel's copy of its answer: FUSE keeps a file's
// attributes for about a second, and a file reached through a second hard link is another inode
// there, which never sees the writes made through the first. A run that follows a killed one
// at once would read a stale size, and a trailer past it would not be there to read.
bool currentStatus(int dirOrFile, const char* name, int flags, struct stat& status) {
  struct statx now;
  if (statx(dirOrFile, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &now) != 0) {
    // Kernels before 4.11, and container filters that answer EPERM for a call they do not know.
    if (errno != ENOSYS && errno != EPERM) return false;
    return (*name == '\0' ? fstat(dirOrFile, &status) : fstatat(dirOrFile, name, &status, flags)) ==
           0;
  }
  status = {};
  status.st_size = static_cast<off_t>(now.stx_size);
  status.st_mode = now.stx_mode;
  status.st_uid = now.stx_uid;
  status.st_gid = now.stx_gid;
  status.st_nlink = now.stx_nlink;
  status.st_dev = makedev(now.stx_dev_major, now.stx_dev_minor);
  status.st_ino = now.stx_ino;
  status.st_mtim = timeOf(now.stx_mtime);
  status.st_atim = timeOf(now.stx_atime);
  status.st_ctim = timeOf(now.stx_ctime);
  return true;
}

bool openStatus(int fd, struct stat& status) {
  return currentStatus(fd, "", AT_EMPTY_PATH, status);
}

LockStatus lockWithoutWaiting(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockStatus::kHeldElsewhere : LockStatus::kUnsupported;
  }
  return LockStatus::kLocked;
}

// Whether the folder's file system is one whose close cannot report a failed write: ext4, XFS,
// Btrfs and tmpfs keep nothing to flush at close. Every other (NFS, CIFS, FUSE, which exFAT
// and sshfs go through) may report there what a write did not.
bool closeReportsNothing(unsigned long type) {
  constexpr unsigned long kExt4 = 0xEF53;
  constexpr unsigned long kXfs = 0x58465342;
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kTmpfs = 0x01021994;
  return type == kExt4 || type == kXfs || type == kBtrfs || type == kTmpfs;
}

// FUSE hands a lock to the file system below through the name it was taken on; bindfs, seen,
// does not show it through a second hard-link name.
bool locksPerName(unsigned long type) {
  constexpr unsigned long kFuse = 0x65735546;
  return type == kFuse;
}

}  // namespace

void learnFileSystem(Folder& folder) {
  struct statfs system;
  if (fstatfs(folder.fd, &system) != 0) return;
  const unsigned long type = static_cast<unsigned long>(system.f_type);
  folder.closeReportsNothing = closeReportsNothing(type);
  folder.locksPerName = locksPerName(type);
}

FolderStatus openFolder(const std::string& prefix, Folder& folder) {
  const std::string native = prefix.empty() ? "." : nativePath(prefix);
  folder.fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder.prefix = prefix;
  if (folder.fd >= 0) {
    learnFileSystem(folder);
    return FolderStatus::kOpened;
  }
  return errno == ENOENT || errno == ENOTDIR ? FolderStatus::kMissing : FolderStatus::kFailed;
}

void closeFolder(Folder& folder) {
  if (folder.fd >= 0) close(folder.fd);
  folder.fd = -1;
}

std::string lastFailure() {
  return std::strerror(errno);
}

FailureKept::FailureKept() : kept_{errno, 0} {}

FailureKept::~FailureKept() {
  errno = kept_.error;
}

namespace {

int openPlain(const Folder& folder, const std::string& name, int access, FileInfo& info) {
  const int fd = openat(folder.fd, nativePath(name).c_str(),
                        access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status;
  if (!openStatus(fd, status) || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  info = describe(status);
  return fd;
}

}  // namespace

int openInputDescriptor(const Folder& folder, const std::string& name, FileInfo& info) {
  return openPlain(folder, name, O_RDONLY, info);
}

// No open shuts another out on Linux.
int openRecordingDescriptor(const Folder& folder, const std::string& name, FileInfo& info) {
  return openInputDescriptor(folder, name, info);
}

int openForUpdateDescriptor(const Folder& folder, const std::string& name, FileInfo& info) {
  return openPlain(folder, name, O_RDWR, info);
}

int lockedThroughNameDescriptor(const Folder& folder, const std::string& name, int fd) {
  if (!folder.locksPerName) return -1;
  const std::string native = nativePath(name);
  const int named = openat(folder.fd, native.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  struct stat made;
  struct stat found;
  // The samples follow what was written so far, through the new descriptor.
  const off_t written = lseek(fd, 0, SEEK_CUR);
  if (named < 0 || fstat(fd, &made) != 0 || fstat(named, &found) != 0 ||
      made.st_dev != found.st_dev || made.st_ino != found.st_ino || written < 0 ||
      lseek(named, written, SEEK_SET) != written) {
    if (named >= 0) close(named);
    return -1;
  }
  lockExclusive(named);
  return named;
}

int createOutputDescriptor(const Folder& folder, const std::string& name, const void* first,
                           size_t size, bool& needsScratch) {
  needsScratch = false;
  const std::string native = nativePath(name);
  constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
  // Made without a name, filled and locked, then named: no other run ever sees it otherwise.
  const int unnamed = openat(folder.fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  if (unnamed < 0) {
    needsScratch = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return -1;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", unnamed);
  if (os::writeAll(unnamed, first, size)) {
    // Where there are no locks (some network mounts) it is named all the same.
    lockExclusive(unnamed);
    if (linkat(AT_FDCWD, path, folder.fd, native.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      const int named = lockedThroughNameDescriptor(folder, name, unnamed);
      if (named < 0) return unnamed;
      close(unnamed);
      return named;
    }
  }
  const int failure = errno;
  close(unnamed);
  // No /proc to name it through, or a file system without hard links: made by name instead.
  // Anything else (the name taken, a full disk) is the answer.
  needsScratch = failure == ENOENT || failure == EPERM || failure == EOPNOTSUPP;
  errno = failure;
  return -1;
}

int createScratchDescriptor(const Folder& folder, const std::string& name, const void* first,
                            size_t size, bool& atScratch) {
  constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
  // Made, filled and locked under a name only Korvane gives, which the caller then renames: a
  // kill between the creation and the first bytes leaves an empty file only there, where the
  // next run knows it for its own, never an empty file at a name a user could have made. A name
  // too long for the scratch name is made in place, as before.
  const std::string nativeScratch = nativePath(scratchName(name));
  atScratch = true;
  int fd = openat(folder.fd, nativeScratch.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  const std::string native = nativePath(name);
  if (fd < 0 && errno == ENAMETOOLONG) {
    atScratch = false;
    fd = openat(folder.fd, native.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  }
  if (fd < 0) return -1;
  lockExclusive(fd);
  if (!os::writeAll(fd, first, size)) {
    const int failure = errno;
    unlinkat(folder.fd, atScratch ? nativeScratch.c_str() : native.c_str(), 0);
    close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

int claimNameDescriptor(const Folder& folder, const std::string& name, const void* bytes,
                        size_t size, FileInfo& info) {
  const std::string native = nativePath(name);
  const int fd =
      openat(folder.fd, native.c_str(),
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  // Locked while it stands, so that a run that finds it knows a live claim from a killed one's;
  // a file system without locks claims all the same.
  lockExclusive(fd);
  struct stat status;
  if (!os::writeAll(fd, bytes, size) || !openStatus(fd, status)) {
    const int failure = errno;
    unlinkat(folder.fd, native.c_str(), 0);
    close(fd);
    errno = failure;
    return -1;
  }
  info = describe(status);
  return fd;
}

std::string scratchName(const std::string& temporaryName) {
  return "." + temporaryName + ".korvane";
}

bool describeName(const Folder& folder, const std::string& name, FileInfo& info) {
  struct stat status;
  if (!currentStatus(folder.fd, nativePath(name).c_str(), AT_SYMLINK_NOFOLLOW, status)) {
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return false;
  }
  info = describe(status);
  return true;
}

bool lastWasMissing() {
  return errno == ENOENT;
}

bool lastWasNameTooLong() {
  return errno == ENAMETOOLONG;
}

bool lastWasTaken() {
  return errno == EEXIST;
}

// Linux keeps no program out of a file by how another opened it.
bool lastWasInUse() {
  return false;
}

bool describeOpen(int fd, FileInfo& info) {
  struct stat status;
  if (!openStatus(fd, status)) return false;
  info = describe(status);
  return true;
}

bool pathExists(const Folder& folder, const std::string& name) {
  struct stat status;
  return fstatat(folder.fd, nativePath(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

// Besides the lock every program can take, a run holds one that only Korvane takes: a read
// lock on a byte far past any end, by the open file like the other, so that a lock of another
// program's is told from another run's. Taken with either lock: a run's temporary, held
// exclusively, becomes its result under the recording's name, where another run meets it.
namespace {

constexpr off_t kRunMarkByte = off_t{1} << 62;

bool markRun(int fd, short type) {
  struct flock mark = {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = kRunMarkByte;
  mark.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &mark) == 0;
}

// The mark comes first, so that no run ever sees the lock without it.
LockStatus lockMarkingTheRun(int fd, int operation) {
  const bool marked = markRun(fd, F_RDLCK);
  const LockStatus status = lockWithoutWaiting(fd, operation);
  if (status != LockStatus::kLocked && marked) markRun(fd, F_UNLCK);
  return status;
}

}  // namespace

LockStatus lockExclusive(int fd) {
  return lockMarkingTheRun(fd, LOCK_EX);
}

LockStatus lockShared(int fd) {
  return lockMarkingTheRun(fd, LOCK_SH);
}

bool heldByAnotherRun(int fd) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kRunMarkByte;
  probe.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool runHolds(int fd) {
  // Every run marks a file it locks, and the test of a lock takes none.
  return heldByAnotherRun(fd);
}

bool noOtherWriter(int fd) {
  // A read lease is refused while any process has the file open for writing. Granted, it is
  // given back at once: held, it would make the next writer wait for it.
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
  }
  // Other refusals say only that no lease is to be had here (another owner's file, a network
  // file system), not that anyone writes.
  return errno != EAGAIN && errno != EBUSY;
}

long os::readAt(int fd, void* buffer, size_t length, uint64_t offset) {
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

bool os::writeAll(int fd, const void* buffer, size_t length) {
  const char* bytes = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool os::writeAt(int fd, const void* buffer, size_t length, uint64_t offset) {
  const char* bytes = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t put = pwrite(fd, bytes, length, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    offset += static_cast<uint64_t>(put);
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool os::truncateFile(int fd, uint64_t size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

namespace {

// Where the file system keeps no such thing: FAT through FUSE answers ENOSYS, vfat EPERM.
bool cannotHold(int error) {
  return error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP;
}

// A file system that cannot keep them (some network mounts) still gets the result.
void copyTimes(int fd, const FileInfo& info) {
  const timespec times[2] = {{static_cast<time_t>(info.accessedSeconds), info.accessedNanoseconds},
                             {static_cast<time_t>(info.modifiedSeconds), info.modifiedNanoseconds}};
  (void)!futimens(fd, times);
}

}  // namespace

bool os::copyOwnerModeAndTimes(int fd, const FileInfo& info, bool ownerKept) {
  // Changing the owner clears set-user-ID bits, so it goes first. Only the superuser may give a
  // file away; for anyone else the result stays theirs.
  if (!ownerKept) (void)!fchown(fd, info.owner, info.group);
  if (fchmod(fd, info.mode) != 0 && !cannotHold(errno)) return false;
  copyTimes(fd, info);
  return true;
}

// The permission bits are in place already: they never stop a removal here.
bool os::finishInPlace(int fd, const FileInfo& info) {
  copyTimes(fd, info);
  return true;
}

bool os::closeFile(int fd) {
  return close(fd) == 0;
}

bool os::closeCopy(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 && close(copy) == 0;
}

bool os::flushToDisk(int fd) {
  while (fdatasync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool removeFile(const Folder& folder, const std::string& name) {
  return unlinkat(folder.fd, nativePath(name).c_str(), 0) == 0;
}

}  // namespace korvane::platform
