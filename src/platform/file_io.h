#ifndef KORVANE_PLATFORM_FILE_IO_H_
#define KORVANE_PLATFORM_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::platform {

// What a file was when opened: enough to copy its permissions to the result and to tell
// later whether its name still names the same, unchanged file.
struct FileInfo {
  uint64_t size;
  unsigned mode;  // permission bits only
  unsigned owner;
  unsigned group;
  uint64_t device;
  uint64_t inode;
  int64_t modifiedSeconds;
  long modifiedNanoseconds;
};

// Whether two descriptions are of the same file with the same size and modification time.
inline bool sameIdentity(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Opens a regular file for reading; never follows a symbolic link and never blocks on a FIFO
// or device. Returns the descriptor, or -1.
int openInput(const std::string& path, FileInfo& info);

// Creates `path`, readable and writable by its owner only, and only if nothing stands there:
// a file of that name may be someone's own, or another run's result in the making. Returns the
// descriptor, or -1.
int createOutput(const std::string& path);

// Whether `path` names, without following a symbolic link, the very file `info` was taken
// from, with the size and modification time it had then.
bool isSameFile(const std::string& path, const FileInfo& info);

// Reads up to `length` bytes at `offset`, retrying short reads; fewer only at the end of the
// file. Returns the count read, or -1 on a read error.
long readAt(int fd, void* buffer, size_t length, uint64_t offset);

bool writeAll(int fd, const void* buffer, size_t length);
bool writeAt(int fd, const void* buffer, size_t length, uint64_t offset);

// Gives the open file the owner (where allowed) and then the permission bits of `info`.
bool copyOwnerAndMode(int fd, const FileInfo& info);

// Whether anything, even a dangling symbolic link, stands at `path`.
bool pathExists(const std::string& path);

bool closeFile(int fd);
bool removeFile(const std::string& path);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_FILE_IO_H_
