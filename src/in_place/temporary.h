#ifndef KORVANE_IN_PLACE_TEMPORARY_H_
#define KORVANE_IN_PLACE_TEMPORARY_H_

#include <cstdint>
#include <string>

#include "in_place/mark.h"
#include "platform/disk.h"
#include "platform/file_io.h"
#include "wave/wave_header.h"

namespace korvane {

// The output in the making, and its one owner: it creates the file only where nothing stands,
// holds the lock that tells other runs it is alive, registers it with the signal cleanup, and
// removes it when it goes out of scope uncommitted, but only while its name still names the
// file it wrote. Until committed, the file carries a mark naming the recording it is made from,
// so that a later run can tell what a killed one left from a file of the user's.
class Temporary {
 public:
  Temporary() = default;
  ~Temporary();
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Creates `name` in `folder`, to be made from the recording `source`, holding the mark that
  // names it; the samples follow the mark. Refuses, with nothing made, where the name is taken
  // (kTaken) or cannot be created. It is made, and removed, through `disk`.
  platform::Refusal create(const platform::Folder& folder, const std::string& name,
                           const RecordingId& source,
                           platform::Disk& disk = platform::systemDisk());

  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }

  // Whether its name, or `name` in its folder, still names the file this run wrote.
  bool atItsName() const { return whereIs(name_) == Place::kHere; }
  bool atName(const std::string& name) const { return whereIs(name) == Place::kHere; }
  // kUnknown when the system could not tell (an I/O error; its reason in `reason`, where given):
  // then nothing is done by name.
  enum class Place { kHere, kElsewhere, kUnknown };
  Place whereIs(const std::string& name, std::string* reason = nullptr) const;

  // Completes a result whose samples (`dataBytes` of them, written after the mark) are in:
  // marks its end with the recording's own name and the mark, which stay until they are cut off
  // again (at resultBytes()) (a result left under the temporary name by a kill between two renames
  // tells the next run which name it belongs under), then puts `header` where the mark stood,
  // gives it the owner and permission bits of `original`, and checks that all of it has reached
  // the file system, as far as a close can tell (network file systems report failed writes only
  // then); `synchronous`, that it has reached the disk. Says why the first step that fails
  // failed; the file stays open.
  platform::Done complete(const uint8_t (&header)[kPcmHeaderBytes], uint64_t dataBytes,
                          const std::string& recordingName, const platform::FileInfo& original,
                          bool synchronous = false);
  // Its length once unmarked (the trailer cut off): the header and the samples.
  uint64_t resultBytes() const { return resultBytes_; }

  // The result is in place: its name is no longer the temporary's. Closes the file.
  void release();

  // Removes the file if its name still names it, and closes it: the one place a run's own
  // temporary is removed, but for the signal handler's. Says why a removal failed.
  platform::Changed discard();

 private:
  const platform::Folder* folder_ = nullptr;
  platform::Disk* disk_ = nullptr;
  std::string name_;
  platform::File file_;
  RecordingId source_{};
  uint64_t resultBytes_ = 0;
  // The file's own identity, taken once: an open file stays the file it is.
  mutable platform::FileInfo identity_{};
  mutable bool identified_ = false;
};

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_TEMPORARY_H_
