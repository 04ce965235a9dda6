#ifndef KORVANE_IN_PLACE_OBSERVE_H_
#define KORVANE_IN_PLACE_OBSERVE_H_

#include <string>

#include "in_place/names.h"
#include "in_place/snapshot.h"
#include "in_place/state.h"
#include "platform/file_io.h"

namespace korvane {

// What observe() saw, and the file whose lock told a killed run's from a live run's, held until
// the step is applied: no other run can take the leftover meanwhile.
struct Observation {
  State state = State::kClean;
  platform::File held;
  // The system's words where a read that recognises a result by name failed: what stands there
  // may be more than `state` says.
  std::string unread;
  // The backup's name free for this recording's backup when it was looked at: nothing stood
  // there, or the open recording itself (a second name of it, as another run links its backup).
  bool backupFree = false;
};

// Looks at the names of `names` in `folder` (look()), tells their state (classify()) and changes
// nothing; the lock that told a killed run's file from a live run's goes with the observation.
Observation observe(const platform::Folder& folder, const Names& names,
                    const OpenRecording* recording, Liveness liveness = Liveness::kTakeLock);

// The one test of a result still marked: whether the file open as `fd` (described by `info`) ends
// in the trailer that names the recording open as `originalFd` (`original`), and is not that
// recording itself. Its length once unmarked goes to `resultSize`, where given; where a read
// failed, the system's words to `whyUnread`.
bool marksOriginal(int fd, const platform::FileInfo& info, int originalFd,
                   const platform::FileInfo& original, uint64_t* resultSize = nullptr,
                   std::string* whyUnread = nullptr);

// The recording's name a result at `temporaryName` gives in its trailer, where it is a bare
// name of this folder (a crafted trailer naming "sub/x" is never obeyed); empty elsewhere.
std::string nameInTrailer(const platform::Folder& folder, const std::string& temporaryName);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_OBSERVE_H_
