#ifndef KORVANE_PLATFORM_DISK_H_
#define KORVANE_PLATFORM_DISK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/folder.h"
#include "platform/rename.h"

namespace korvane::platform {

// What a change answered: done, or why not, with the system's reason read right after the call.
struct Changed {
  MoveStatus status = MoveStatus::kDone;
  std::string reason;
  bool done() const { return status == MoveStatus::kDone; }
};

// The calls by which a run changes a recording's names and a result's length (and makes its
// temporary), in the manner of
// ninja's DiskInterface: the protocol takes every such step through one of these, so that a test
// can make any step fail in process, on every system. Each is the call of rename.h or
// file_io.h of the same name, its failure given as a value.
class Disk {
 public:
  virtual ~Disk() = default;
  // Makes a run's temporary where nothing stands, holding `first` (its mark).
  virtual Opened createOutput(const Folder& folder, const std::string& name, const void* first,
                              size_t size) = 0;
  virtual Changed renameNoReplace(const Folder& folder, const std::string& from,
                                  const std::string& to, const std::string& claim) = 0;
  virtual Changed linkNoReplace(const Folder& folder, const std::string& from,
                                const std::string& to) = 0;
  virtual Changed exchangeNames(const Folder& folder, const std::string& a,
                                const std::string& b) = 0;
  virtual Changed removeFile(const Folder& folder, const std::string& name) = 0;
  virtual Changed truncateFile(int fd, uint64_t size) = 0;
  // Writes that lengthen a file of the run's own: the undo's mark after its result's end.
  virtual Changed writeAt(int fd, const void* bytes, size_t length, uint64_t offset) = 0;
};

// The system's own.
Disk& systemDisk();

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_DISK_H_
