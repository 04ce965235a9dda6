#ifndef KORVANE_PLATFORM_FOLDER_H_
#define KORVANE_PLATFORM_FOLDER_H_

#include <string>

namespace korvane::platform {

// The folder of a pattern's matches, opened once: every later step on its files goes through
// it, so that a folder moved, swapped or replaced by a link mid-run never sends a rename or a
// removal to another folder's files.
// It is closed when it goes out of scope.
struct Folder {
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd = -1;             // POSIX: the open folder, which every call goes through
  void* handle = nullptr;  // Windows: the folder held open, so that it cannot be renamed,
                           // replaced or removed while the run looks its names up by path
  std::string prefix;      // what stands before a name in the console text ("" or "rec/")
  // Its file system's close never reports a failed write: Linux's local disk file systems,
  // which keep nothing to flush at close.
  bool closeReportsNothing = false;
  // Its file system keeps a lock with the name it was taken through (FUSE: bindfs, exFAT): a
  // file a run locked under one name and then named again is locked through the new name too.
  bool locksPerName = false;
};

enum class FolderStatus { kOpened, kMissing, kFailed };

// Opens the folder that `prefix` ("" for the current one) names.
FolderStatus openFolder(const std::string& prefix, Folder& folder);
void closeFolder(Folder& folder);

inline Folder::~Folder() {
  closeFolder(*this);
}

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_FOLDER_H_
