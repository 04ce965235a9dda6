#ifndef KORVANE_PLATFORM_FILE_IO_H_
#define KORVANE_PLATFORM_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/folder.h"

namespace korvane::platform {

// What a file was when opened: enough to copy its permissions to the result and to tell
// later whether its name still names the same, unchanged file.
struct FileInfo {
  uint64_t size;
  unsigned mode;  // permission bits only
  unsigned owner;
  unsigned group;
  unsigned links;  // the names it has
  uint64_t device;
  uint64_t inode;
  int64_t modifiedSeconds;
  long modifiedNanoseconds;
  int64_t accessedSeconds;
  long accessedNanoseconds;
  // When its content or its names last changed, which no program can set back (Linux' ctime;
  // Windows' handle information has none, and gives the modification time again).
  int64_t changedSeconds;
  long changedNanoseconds;
};

// How a file described now stands to one described before, each answer including the ones
// above it: the one identity comparison.
enum class Sameness {
  kAnotherFile,  // another file (or, by name, nothing that can be described)
  kChanged,      // the same file, its size or modification time changed since
  kTimesKept,    // the same file, its size and modification time as they were; its change time
                 // moved, as a rewrite in place with its times put back (`rsync --inplace -t`)
                 // moves it
  kUntouched,    // the same, its change time too; or a name was added or taken away (a
                 // `cp -al` snapshot), which moves the change time and leaves the content
};

inline Sameness sameness(const FileInfo& now, const FileInfo& then) {
  if (now.device != then.device || now.inode != then.inode) return Sameness::kAnotherFile;
  if (now.size != then.size || now.modifiedSeconds != then.modifiedSeconds ||
      now.modifiedNanoseconds != then.modifiedNanoseconds) {
    return Sameness::kChanged;
  }
  const bool changeTimeKept = now.changedSeconds == then.changedSeconds &&
                              now.changedNanoseconds == then.changedNanoseconds;
  return changeTimeKept || now.links != then.links ? Sameness::kUntouched : Sameness::kTimesKept;
}

// Whether two descriptions are of one file, whatever its size and times.
inline bool sameFile(const FileInfo& a, const FileInfo& b) {
  return sameness(a, b) != Sameness::kAnotherFile;
}

// Why one call failed, as that call answers it.
enum class Failure {
  kNone,
  kMissing,      // no file at the name
  kInUse,        // another program holds it open in a way that keeps this one out (Windows)
  kTaken,        // the name to create is taken
  kNameTooLong,  // the name is longer than the file system takes
  kOther,        // anything else: a link, a folder, a device, no permission, an I/O error
};

// Why one call failed, with the system's words for it ("Permission denied"); kNone where it
// did not.
struct Refusal {
  Failure failure = Failure::kNone;
  std::string reason;
};

// What a call that reads, writes or closes a file answers: done, or why not, read at the call
// itself (nothing above this layer asks the system afterwards).
struct Done : Refusal {
  explicit operator bool() const { return failure == Failure::kNone; }
};

// What a read answers: the bytes it read (fewer than asked only at the end of the file), or why
// it failed.
struct Read : Done {
  size_t bytes = 0;
};

// The one owner of an open file, which it closes when it goes out of scope: a descriptor on
// Linux, the HANDLE itself on Windows (no C runtime descriptor between). Functions that only use
// a file borrow it (get()).
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() { close(); }
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes it now: a failure the close reports (a network file system's failed write) is
  // answered.
  Done close();

 private:
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  int fd_ = -1;
};
// What an open answers: the file, described as it was when opened, or why there is none.
struct Opened : Refusal {
  File file;
  FileInfo info{};
};

// Opens the regular file `name` of `folder` for reading; never follows a symbolic link and
// never blocks on a FIFO or device.
Opened openInput(const Folder& folder, const std::string& name);

// The same for a recording to convert. On Windows another run of Korvane holds the result it
// has just put in place open for writing, which shuts this open out, for a few milliseconds:
// that open is tried again for a fifth of a second before it is taken for a program that keeps
// the file.
Opened openRecording(const Folder& folder, const std::string& name);

// What the making of a temporary answered.
struct Created : Opened {
  // The file system makes no file without a name: createScratch() makes it instead.
  bool needsScratch = false;
  // Made under scratchName(name): the caller names it `name`, never replacing, and then takes
  // its lock through that name (lockThroughName()).
  bool atScratch = false;
};

// Creates `name`, readable and writable by its owner only, and only if nothing stands there:
// a file of that name may be someone's own, or another run's result in the making. The file
// holds `first` (`size` bytes) and the lock of lockExclusive() from the moment its name exists:
// made without a name and named later where the system can (Linux' O_TMPFILE); Windows makes it
// in place (a kill in between leaves it empty); elsewhere, `needsScratch`. The file is
// positioned after those bytes; its description is not taken.
Created createOutput(const Folder& folder, const std::string& name, const void* first, size_t size);
// The same where the system makes no file without a name: made, filled and locked under
// scratchName(name), so that a run killed before its first bytes leaves an empty file only at
// that name; in place where the scratch name is too long, and on Windows.
Created createScratch(const Folder& folder, const std::string& name, const void* first,
                      size_t size);
// The temporary `file`, just named `name`, locked through that name where the file system keeps
// locks per name (FUSE): another run looks at it through that name alone.
void lockThroughName(const Folder& folder, const std::string& name, File& file);
// Claims `name` where nothing stands: makes it exclusively, holding `bytes` (`size` of them) and
// the lock of lockExclusive() while it is open, for a rename onto it to replace (renameOnto()).
// A file system that can refuse no rename otherwise can refuse the making of a file, so no two
// runs ever both find a name free. What could not be filled is removed again.
Opened claimName(const Folder& folder, const std::string& name, const void* bytes, size_t size);
// The name only Korvane gives, under which createOutput() makes `temporaryName` where the file
// system cannot make a file without a name: whatever stands there unlocked is a killed run's.
// Empty where no run makes one (Windows).
std::string scratchName(const std::string& temporaryName);

// Opens the regular file `name` of `folder` for reading and writing, as openInput() opens it for
// reading, and keeps other writers out where the system can (Windows).
Opened openForUpdate(const Folder& folder, const std::string& name);

// What describe() answers.
struct Described : Refusal {
  FileInfo info{};
  bool found() const { return failure == Failure::kNone; }
};

// Describes what `name` names, without following a symbolic link, or says why it cannot: a
// name that names no regular file answers kOther.
Described describe(const Folder& folder, const std::string& name);

// The same where only whether it names a regular file matters.
bool describeName(const Folder& folder, const std::string& name, FileInfo& info);

// Describes the open file, or says why it cannot.
Described describeOpenFile(int fd);
// The same where why not does not matter.
bool describeOpen(int fd, FileInfo& info);

// How what `name` names now stands to the file `info` was taken from.
Sameness samenessAt(const Folder& folder, const std::string& name, const FileInfo& info);

// Whether anything, even a dangling symbolic link, stands at `name`.
bool pathExists(const Folder& folder, const std::string& name);

enum class LockStatus { kLocked, kHeldElsewhere, kUnsupported };

// Takes, without waiting, the lock that a live run holds on its temporary for as long as the
// file is open. kUnsupported where the file system has no locks (some network mounts).
LockStatus lockExclusive(int fd);
// The lock a live run holds on its input, so that no other run takes it for something a killed
// run left once the exchange has put it at the temporary name.
LockStatus lockShared(int fd);
// Whether the lock that made lockShared() answer kHeldElsewhere is a run of Korvane's, rather
// than another program's lock on the file (`flock a.wav ...`).
bool heldByAnotherRun(int fd);
// Whether another run of Korvane holds a lock on the file, told without taking a lock that
// other programs feel (a dry run's look; on Windows a lock of one byte taken and let go at once).
bool runHolds(int fd);

// False when another program has the file open for writing, as a recorder still recording
// has, where the system can tell; true where it cannot.
bool noOtherWriter(int fd);

// Reads up to `length` bytes at `offset`, retrying short reads.
Read readAt(int fd, void* buffer, size_t length, uint64_t offset);

// An open file and the bytes at its start that were read already, if any: the many small reads
// of one conversion (its headers, the recording's identity, the hash of what it read, a short
// recording's whole data) cost no system call where they lie within them.
struct Readable {
  Readable(int descriptor) : fd(descriptor) {}  // NOLINT(runtime/explicit): read from the file
  Readable(int descriptor, const uint8_t* bytes, size_t size)
      : fd(descriptor), start(bytes), startSize(size) {}
  int fd;
  const uint8_t* start = nullptr;
  size_t startSize = 0;
};

// As readAt() above, answered from the bytes already read where the whole range lies within
// them.
Read readAt(const Readable& file, void* buffer, size_t length, uint64_t offset);

Done writeAll(int fd, const void* buffer, size_t length);
Done writeAt(int fd, const void* buffer, size_t length, uint64_t offset);
Done truncateFile(int fd, uint64_t size);

// Gives the open file the owner (where allowed), the permission bits and the modification and
// access times of `info`, before it is put in place; what a file system cannot hold (modes on
// FAT, times on some network mounts) is let go. What could stop its removal (Windows' read-only
// attribute) waits for finishInPlace(), once it is. False only on a failure that is no such
// refusal. `made`, where given, describes the file as it was made: an owner and group it has
// already are not given again.
Done copyOwnerModeAndTimes(int fd, const FileInfo& info, const FileInfo* made = nullptr);
// Gives the file put in place the times of `info` again (cutting its trailer changed them) and
// what copyOwnerModeAndTimes() kept back.
Done finishInPlace(int fd, const FileInfo& info);

// Closes a copy of the descriptor of a file of `folder`: the failed writes that only a close
// reports, with the file kept open. Nothing to do where the folder's close reports nothing.
Done closeCopy(const Folder& folder, int fd);
// Waits until the file's data has reached the disk itself, not only the system's cache.
Done flushToDisk(int fd);
bool removeFile(const Folder& folder, const std::string& name);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_FILE_IO_H_
