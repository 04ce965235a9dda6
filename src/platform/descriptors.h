#ifndef KORVANE_PLATFORM_DESCRIPTORS_H_
#define KORVANE_PLATFORM_DESCRIPTORS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_io.h"

// Inside the platform layer only: each system's opening calls, which answer -1 and leave why in
// the thread's last error, and the questions that read it. file_io.cc reads it once, right after
// the call, and hands it on as that call's value; nothing above the platform layer asks.
namespace korvane::platform {

int openInputDescriptor(const Folder& folder, const std::string& name, FileInfo& info);
int openRecordingDescriptor(const Folder& folder, const std::string& name, FileInfo& info);
int openForUpdateDescriptor(const Folder& folder, const std::string& name, FileInfo& info);
// `needsScratch` where the system makes no file without a name: createScratchDescriptor()
// makes it then, under the scratch name where `atScratch`, else in place.
int createOutputDescriptor(const Folder& folder, const std::string& name, const void* first,
                           size_t size, bool& needsScratch);
int createScratchDescriptor(const Folder& folder, const std::string& name, const void* first,
                            size_t size, bool& atScratch);
// A second descriptor of the temporary `fd`, opened and locked through `name`, where the file
// system keeps locks per name; -1 elsewhere (the caller keeps `fd`).
int lockedThroughNameDescriptor(const Folder& folder, const std::string& name, int fd);
int claimNameDescriptor(const Folder& folder, const std::string& name, const void* bytes,
                        size_t size, FileInfo& info);

// What the open folder's file system does: whether its close reports nothing, whether its locks
// go with names (POSIX).
void learnFileSystem(Folder& folder);

// Whether the last failed call of this thread found no file at the name; one that another
// program holds open in a way that excludes this one (Windows' share modes); the name it was to
// create taken; a name longer than the file system takes.
bool lastWasMissing();
bool lastWasInUse();
bool lastWasTaken();
bool lastWasNameTooLong();
// The system's words for the last failed call of this thread ("No space left on device").
std::string lastFailure();
// Keeps this thread's last failure over the calls that clean up after it, for the caller to read.
class FailureKept {
 public:
  FailureKept();
  ~FailureKept();
  FailureKept(const FailureKept&) = delete;
  FailureKept& operator=(const FailureKept&) = delete;

 private:
  // errno, and where the system has one (Windows) its own last error.
  struct Kept {
    int error;
    unsigned long system;
  };
  Kept kept_;
};

// Each system's calls behind the ones of file_io.h that answer a value: true or false (a count
// or -1), and why in the thread's last error.
namespace os {
long readAt(int fd, void* buffer, size_t length, uint64_t offset);
bool writeAll(int fd, const void* buffer, size_t length);
bool writeAt(int fd, const void* buffer, size_t length, uint64_t offset);
bool truncateFile(int fd, uint64_t size);
bool copyOwnerModeAndTimes(int fd, const FileInfo& info, bool ownerKept);
bool finishInPlace(int fd, const FileInfo& info);
bool closeFile(int fd);
bool closeCopy(int fd);
bool flushToDisk(int fd);
}  // namespace os

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_DESCRIPTORS_H_
