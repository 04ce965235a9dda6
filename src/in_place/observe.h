#ifndef KORVANE_IN_PLACE_OBSERVE_H_
#define KORVANE_IN_PLACE_OBSERVE_H_

#include <string>

#include "in_place/names.h"
#include "in_place/state.h"
#include "platform/file_io.h"

namespace korvane {

// The recording a run has open and locked, as it was when opened.
struct OpenRecording {
  int fd;
  const platform::FileInfo& info;
};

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

// How observe() tells a live run's files: by taking the lock a live run holds (kept with the
// observation until its step is taken), or, for a dry run, by a look that takes no lock.
enum class Liveness { kTakeLock, kLookOnly };

// The only recogniser: looks at the names of `names` in `folder` and changes nothing (the lock
// it takes goes with the observation). With `recording` open, every state but kAwaitingItsName;
// with `recording` null, only what is seen by name where no run holds the recording: a result
// awaiting its name, a result still marked, or clean.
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
