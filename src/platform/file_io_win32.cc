#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/file_io.h"

namespace korvane::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A Windows file time counts 100-nanosecond steps.
constexpr uint64_t kTicksPerSecond = 10000000;

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

FileInfo describe(const BY_HANDLE_FILE_INFORMATION& status) {
  FileInfo info;
  info.size = static_cast<uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow;
  // Windows has no owner to copy here, only the read-only attribute.
  info.mode = (status.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  info.owner = 0;
  info.group = 0;
  info.device = status.dwVolumeSerialNumber;
  info.inode = static_cast<uint64_t>(status.nFileIndexHigh) << 32 | status.nFileIndexLow;
  const uint64_t ticks = static_cast<uint64_t>(status.ftLastWriteTime.dwHighDateTime) << 32 |
                         status.ftLastWriteTime.dwLowDateTime;
  info.modifiedSeconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  info.modifiedNanoseconds = static_cast<long>(ticks % kTicksPerSecond * 100);
  return info;
}

bool isPlain(HANDLE file, const BY_HANDLE_FILE_INFORMATION& status) {
  return GetFileType(file) == FILE_TYPE_DISK &&
         (status.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Calls of at most this many bytes, which a DWORD always holds.
constexpr size_t kMaxCall = 1u << 30;

}  // namespace

int openInput(const std::string& path, FileInfo& info) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION status;
  if (!GetFileInformationByHandle(file, &status) || !isPlain(file, status)) {
    CloseHandle(file);
    return -1;
  }
  info = describe(status);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

int createOutput(const std::string& path) {
  // Shared for deletion, so that the console's control handler can remove it while it is open.
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    DeleteFileA(path.c_str());
  }
  return fd;
}

bool isSameFile(const std::string& path, const FileInfo& info) {
  const HANDLE file =
      CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION status;
  const bool described = GetFileInformationByHandle(file, &status) && isPlain(file, status);
  CloseHandle(file);
  if (!described) return false;
  return sameIdentity(describe(status), info);
}

long readAt(int fd, void* buffer, size_t length, uint64_t offset) {
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    OVERLAPPED position = at(offset + done);
    const size_t want = length - done < kMaxCall ? length - done : kMaxCall;
    DWORD got = 0;
    if (!ReadFile(handleOf(fd), bytes + done, static_cast<DWORD>(want), &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<long>(done);
}

bool writeAll(int fd, const void* buffer, size_t length) {
  const char* bytes = static_cast<const char*>(buffer);
  while (length > 0) {
    const size_t want = length < kMaxCall ? length : kMaxCall;
    DWORD put = 0;
    if (!WriteFile(handleOf(fd), bytes, static_cast<DWORD>(want), &put, nullptr) || put == 0) {
      return false;
    }
    bytes += put;
    length -= put;
  }
  return true;
}

bool writeAt(int fd, const void* buffer, size_t length, uint64_t offset) {
  const char* bytes = static_cast<const char*>(buffer);
  while (length > 0) {
    OVERLAPPED position = at(offset);
    const size_t want = length < kMaxCall ? length : kMaxCall;
    DWORD put = 0;
    if (!WriteFile(handleOf(fd), bytes, static_cast<DWORD>(want), &put, &position) || put == 0) {
      return false;
    }
    bytes += put;
    offset += put;
    length -= put;
  }
  return true;
}

bool copyOwnerAndMode(int fd, const FileInfo& info) {
  if ((info.mode & 0200) != 0) return true;
  // Zero times leave them as they are; only the attribute changes.
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
  return SetFileInformationByHandle(handleOf(fd), FileBasicInfo, &basic, sizeof basic) != 0;
}

bool pathExists(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool closeFile(int fd) {
  return _close(fd) == 0;
}

bool removeFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

}  // namespace korvane::platform
