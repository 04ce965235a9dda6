#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/file_io.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A Windows file time counts 100-nanosecond steps.
constexpr uint64_t kTicksPerSecond = 10000000;

FileInfo describe(const BY_HANDLE_FILE_INFORMATION& status) {
  FileInfo info;
  info.size = static_cast<uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow;
  // Windows has no owner to copy here, only the read-only attribute.
  info.mode = (status.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  info.owner = 0;
  info.group = 0;
  info.links = status.nNumberOfLinks;
  info.device = status.dwVolumeSerialNumber;
  info.inode = static_cast<uint64_t>(status.nFileIndexHigh) << 32 | status.nFileIndexLow;
  const uint64_t ticks = static_cast<uint64_t>(status.ftLastWriteTime.dwHighDateTime) << 32 |
                         status.ftLastWriteTime.dwLowDateTime;
  info.modifiedSeconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  info.modifiedNanoseconds = static_cast<long>(ticks % kTicksPerSecond * 100);
  const uint64_t accessed = static_cast<uint64_t>(status.ftLastAccessTime.dwHighDateTime) << 32 |
                            status.ftLastAccessTime.dwLowDateTime;
  info.accessedSeconds = static_cast<int64_t>(accessed / kTicksPerSecond);
  info.accessedNanoseconds = static_cast<long>(accessed % kTicksPerSecond * 100);
  info.changedSeconds = info.modifiedSeconds;
  info.changedNanoseconds = info.modifiedNanoseconds;
  return info;
}

// Symbolic links and mount points are not followed; every other reparse point (a cloud
// placeholder, a deduplicated file) is an ordinary file to the user.
bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

bool isLink(HANDLE file, const BY_HANDLE_FILE_INFORMATION& status) {
  if ((status.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return isLinkTag(tag.ReparseTag);
}

bool isPlain(HANDLE file, const BY_HANDLE_FILE_INFORMATION& status) {
  return GetFileType(file) == FILE_TYPE_DISK &&
         (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !isLink(file, status);
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Calls of at most this many bytes, which a DWORD always holds.
constexpr size_t kMaxCall = 1u << 30;

// Opens a plain file for reading. Writing is not shared: a recorder that has the file open
// for writing makes the open fail, and none can start while it is held.
HANDLE openKeepingWritersOut(const std::string& path, DWORD access, DWORD flags) {
  return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

int openPlain(const std::string& path, DWORD access, FileInfo& info) {
  HANDLE file = openKeepingWritersOut(path, access, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION status;
  if (!GetFileInformationByHandle(file, &status) || !isPlain(file, status)) {
    CloseHandle(file);
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Any other reparse point is opened again through its filter, which gives its content (a
  // cloud placeholder is fetched), and must still be the file that was checked.
  if ((status.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    file = openKeepingWritersOut(path, access, 0);
    if (file == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION reopened;
    if (!GetFileInformationByHandle(file, &reopened) || !isPlain(file, reopened) ||
        reopened.dwVolumeSerialNumber != status.dwVolumeSerialNumber ||
        reopened.nFileIndexHigh != status.nFileIndexHigh ||
        reopened.nFileIndexLow != status.nFileIndexLow) {
      CloseHandle(file);
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    status = reopened;
  }
  info = describe(status);
  return fileOf(file);
}

// A lock on one byte far past any end, so that it keeps no reader from the file's bytes.
LockStatus lockFarByte(int fd, DWORD flags) {
  OVERLAPPED position = at(uint64_t{1} << 62);
  if (LockFileEx(handleOf(fd), flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position)) {
    return LockStatus::kLocked;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockStatus::kHeldElsewhere
                                                : LockStatus::kUnsupported;
}

}  // namespace

int openInputDescriptor(const Folder& folder, const std::string& name, FileInfo& info) {
  return openPlain(folder.prefix + name, GENERIC_READ, info);
}

int openRecordingDescriptor(const Folder& folder, const std::string& name, FileInfo& info) {
  // With the right to rename it, which the result needs in the end: a program that reads it
  // without sharing that right is seen now, before any decoding, and none can start while it
  // is held. Without that right (the folder's permissions), the rename will say so itself.
  DWORD access = GENERIC_READ | DELETE;
  for (int attempt = 0;; ++attempt) {
    const int fd = openPlain(folder.prefix + name, access, info);
    if (fd < 0 && GetLastError() == ERROR_ACCESS_DENIED && access != GENERIC_READ) {
      access = GENERIC_READ;
      continue;
    }
    if (fd >= 0 || GetLastError() != ERROR_SHARING_VIOLATION || attempt == 20) return fd;
    Sleep(10);
  }
}

int openForUpdateDescriptor(const Folder& folder, const std::string& name, FileInfo& info) {
  return openPlain(folder.prefix + name, GENERIC_READ | GENERIC_WRITE, info);
}

int createOutputDescriptor(const Folder& folder, const std::string& name, const void* first,
                           size_t size, bool& needsScratch) {
  needsScratch = false;
  const std::string path = folder.prefix + name;
  // Shared for deletion, so that the console's control handler can remove it while it is open.
  // Held with the right to rename it: an indexer, a virus scanner or a sync client that opens
  // every new file without sharing that right is kept out, rather than keeping the result from
  // its name.
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int fd = fileOf(file);
  if (lockExclusive(fd) == LockStatus::kHeldElsewhere || !os::writeAll(fd, first, size)) {
    const DWORD failure = GetLastError();
    CloseHandle(file);
    DeleteFileW(widen(path).c_str());
    SetLastError(failure);
    return -1;
  }
  return fd;
}

// No run makes a scratch name here: made in place, as every temporary is.
int createScratchDescriptor(const Folder& folder, const std::string& name, const void* first,
                            size_t size, bool& atScratch) {
  atScratch = false;
  bool needsScratch = false;
  return createOutputDescriptor(folder, name, first, size, needsScratch);
}

// Windows keeps a lock with the file, whatever name it was taken through.
int lockedThroughNameDescriptor(const Folder&, const std::string&, int) {
  return -1;
}

// Made as the temporary is: in place, locked, filled.
int claimNameDescriptor(const Folder& folder, const std::string& name, const void* bytes,
                        size_t size, FileInfo& info) {
  bool needsScratch = false;
  const int fd = createOutputDescriptor(folder, name, bytes, size, needsScratch);
  if (fd < 0 || describeOpen(fd, info)) return fd;
  const DWORD failure = GetLastError();
  CloseHandle(handleOf(fd));
  DeleteFileW(widen(folder.prefix + name).c_str());
  SetLastError(failure);
  return -1;
}

// Windows makes the temporary in place: no run makes a scratch name there.
std::string scratchName(const std::string&) {
  return std::string();
}

bool describeName(const Folder& folder, const std::string& name, FileInfo& info) {
  const HANDLE file = CreateFileW(
      widen(folder.prefix + name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION status;
  const bool described = GetFileInformationByHandle(file, &status) && isPlain(file, status);
  CloseHandle(file);
  if (!described) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  info = describe(status);
  return true;
}

bool describeOpen(int fd, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION status;
  if (!GetFileInformationByHandle(handleOf(fd), &status)) return false;
  info = describe(status);
  return true;
}

bool lastWasMissing() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool lastWasInUse() {
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool lastWasTaken() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool lastWasNameTooLong() {
  return GetLastError() == ERROR_FILENAME_EXCED_RANGE;
}

std::string lastFailure() {
  const DWORD error = GetLastError();
  if (error == 0) return strerror(errno);
  // In the user's language, spelt in UTF-8 like every other text.
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text / sizeof text[0], nullptr);
  // The system ends its sentences; the console text ends them itself.
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L'.' || text[length - 1] == L' ')) {
    --length;
  }
  return length > 0 ? narrow(text, static_cast<int>(length)) : "error " + std::to_string(error);
}

FailureKept::FailureKept() : kept_{errno, GetLastError()} {}

FailureKept::~FailureKept() {
  errno = kept_.error;
  SetLastError(kept_.system);
}

LockStatus lockExclusive(int fd) {
  return lockFarByte(fd, LOCKFILE_EXCLUSIVE_LOCK);
}

LockStatus lockShared(int fd) {
  return lockFarByte(fd, 0);
}

// A run locks the far byte alone. Another program's lock that covers it covers the byte beside
// it too, as a lock on the whole file does.
bool heldByAnotherRun(int fd) {
  OVERLAPPED beside = at((uint64_t{1} << 62) + 1);
  const HANDLE file = handleOf(fd);
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beside)) {
    return false;
  }
  UnlockFileEx(file, 0, 1, 0, &beside);
  return true;
}

bool runHolds(int fd) {
  OVERLAPPED position = at(uint64_t{1} << 62);
  const HANDLE file = handleOf(fd);
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position)) {
    UnlockFileEx(file, 0, 1, 0, &position);
    return false;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

// The share mode of every open keeps writers out already.
bool noOtherWriter(int) {
  return true;
}

bool os::truncateFile(int fd, uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool os::closeCopy(int fd) {
  HANDLE copy;
  const HANDLE process = GetCurrentProcess();
  return DuplicateHandle(process, handleOf(fd), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) !=
             0 &&
         CloseHandle(copy) != 0;
}

bool os::flushToDisk(int fd) {
  return FlushFileBuffers(handleOf(fd)) != 0;
}

long os::readAt(int fd, void* buffer, size_t length, uint64_t offset) {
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

bool os::writeAll(int fd, const void* buffer, size_t length) {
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

bool os::writeAt(int fd, const void* buffer, size_t length, uint64_t offset) {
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

namespace {

LARGE_INTEGER ticksOf(int64_t seconds, long nanoseconds) {
  LARGE_INTEGER ticks;
  ticks.QuadPart = seconds * static_cast<int64_t>(kTicksPerSecond) + nanoseconds / 100;
  return ticks;
}

// Zero fields leave what they stand for as it is; a file system that cannot keep the times
// still gets the result.
bool setBasic(int fd, const FileInfo& info, bool readOnly) {
  FILE_BASIC_INFO basic = {};
  basic.LastWriteTime = ticksOf(info.modifiedSeconds, info.modifiedNanoseconds);
  basic.LastAccessTime = ticksOf(info.accessedSeconds, info.accessedNanoseconds);
  if (readOnly) basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
  if (SetFileInformationByHandle(handleOf(fd), FileBasicInfo, &basic, sizeof basic) != 0) {
    return true;
  }
  basic.LastWriteTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  return !readOnly ||
         SetFileInformationByHandle(handleOf(fd), FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

// A read-only temporary could not be removed on a later failure or Ctrl-C: the attribute waits
// until the result is in place.
bool os::copyOwnerModeAndTimes(int fd, const FileInfo& info, bool /*ownerKept*/) {
  setBasic(fd, info, false);
  return true;
}

bool os::finishInPlace(int fd, const FileInfo& info) {
  return setBasic(fd, info, (info.mode & 0200) == 0);
}

bool pathExists(const Folder& folder, const std::string& name) {
  const std::string path = folder.prefix + name;
  if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool os::closeFile(int fd) {
  return CloseHandle(handleOf(fd)) != 0;
}

// Windows refuses to remove a read-only file. What a run removes is Korvane's own (a temporary,
// a claim, a result it found to be its exact conversion), which takes the read-only attribute of
// its recording: it loses it first, and keeps it where the removal fails even so.
bool removeFile(const Folder& folder, const std::string& name) {
  const std::wstring path = widen(folder.prefix + name);
  if (DeleteFileW(path.c_str())) return true;
  const DWORD refusal = GetLastError();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (refusal != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    SetLastError(refusal);
    return false;
  }
  if (DeleteFileW(path.c_str())) return true;
  const DWORD failure = GetLastError();
  SetFileAttributesW(path.c_str(), attributes);
  SetLastError(failure);
  return false;
}

}  // namespace korvane::platform
