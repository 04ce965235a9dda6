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
  // Makes a run's temporary where nothing stands, holding `first` (its mark); where the system
  // makes no file without a name, createScratch() makes it under its scratch name.
  virtual Created createOutput(const Folder& folder, const std::string& name, const void* first,
                               size_t size) = 0;
  virtual Created createScratch(const Folder& folder, const std::string& name, const void* first,
                                size_t size) = 0;
  // One step, or kUnsupported: moveNoReplace() takes a rename that never replaces.
  virtual Changed renameNoReplace(const Folder& folder, const std::string& from,
                                  const std::string& to) = 0;
  virtual Opened claimName(const Folder& folder, const std::string& name, const void* bytes,
                           size_t size) = 0;
  virtual Changed renameOnto(const Folder& folder, const std::string& from,
                             const std::string& to) = 0;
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

// Renames `from` to `to` in `folder` without ever replacing a file that stands at `to`, each
// half of it a call of `disk`, so that a failing disk stops it between them as a card pulled out
// would. In one step where the file system can; else by a link and an unlink, the link undone
// where the unlink fails; else (FUSE, exFAT through it) by a claim of `to` holding `claim`, then
// the rename onto it, so that only the run's own claim is ever replaced, and removed again where
// the rename fails. A kill between two halves leaves the file under both names, or the claim at
// `to`: states the next run knows. Never kUnsupported.
Changed moveNoReplace(Disk& disk, const Folder& folder, const std::string& from,
                      const std::string& to, const std::string& claim);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_DISK_H_
