/*
 * Opens, reads, writes, describes and removes files on POSIX, passing each path through nativePath
 * so that '\' becomes '/'. openInput accepts only a regular file reached without following a final
 * symlink, and fills in its FileInfo. isSameFile later checks a path against that FileInfo through
 * sameIdentity. readAt, writeAll and writeAt loop until the whole length has moved, retrying each
 * call that EINTR interrupts.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/native_path.h"

namespace korvane::platform {

namespace {

FileInfo describe(const struct stat& status) {
  FileInfo info;
  info.size = static_cast<uint64_t>(status.st_size);
  // Keeps the permission, set-user-ID, set-group-ID and sticky bits and drops the file-type bits,
  // so 0100644 becomes 0644.
  info.mode = status.st_mode & 07777;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  info.device = static_cast<uint64_t>(status.st_dev);
  info.inode = static_cast<uint64_t>(status.st_ino);
  info.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
  info.modifiedNanoseconds = static_cast<long>(status.st_mtim.tv_nsec);
  return info;
}

}  // namespace

int openInput(const std::string& path, FileInfo& info) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then rejects.
  // O_NOFOLLOW makes the open fail when the last component is a symlink.
  const int fd =
      open(nativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status;
  // The type is checked on the descriptor already opened, so the file described is the file that
  // will be read.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  info = describe(status);
  return fd;
}

int createOutput(const std::string& path) {
  // O_EXCL fails when the name already exists. The new file starts readable and writable by its
  // owner only, before umask.
  return open(nativePath(path).c_str(),
              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR);
}

bool isSameFile(const std::string& path, const FileInfo& info) {
  struct stat status;
  // lstat does not follow a symlink, so a link standing at the path is not regular and gives
  // false.
  if (lstat(nativePath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return sameIdentity(describe(status), info);
}

long readAt(int fd, void* buffer, size_t length, uint64_t offset) {
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's file offset unchanged, so reads at different offsets do not
    // disturb each other.
    const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file stops the loop early: asking for 100 bytes with 60 left returns 60.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

bool writeAll(int fd, const void* buffer, size_t length) {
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

bool writeAt(int fd, const void* buffer, size_t length, uint64_t offset) {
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

bool copyOwnerAndMode(int fd, const FileInfo& info) {
  // Changing the owner clears set-user-ID bits, so it goes first. Only the superuser may give a
  // file away; for anyone else the result stays theirs.
  (void)!fchown(fd, info.owner, info.group);
  return fchmod(fd, info.mode) == 0;
}

bool pathExists(const std::string& path) {
  struct stat status;
  // Only a missing entry counts as absent; any other failure, such as EACCES, returns true.
  return lstat(nativePath(path).c_str(), &status) == 0 || errno != ENOENT;
}

bool closeFile(int fd) {
  return close(fd) == 0;
}

bool removeFile(const std::string& path) {
  return unlink(nativePath(path).c_str()) == 0;
}

}  // namespace korvane::platform
