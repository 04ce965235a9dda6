#ifndef KORVANE_IN_PLACE_SETTLE_H_
#define KORVANE_IN_PLACE_SETTLE_H_

#include "in_place/names.h"
#include "in_place/observe.h"
#include "in_place/state.h"
#include "outcome/outcome.h"
#include "platform/disk.h"
#include "platform/folder.h"

namespace korvane {

// Where settle() left the names.
struct Settled {
  State state = State::kClean;  // what stands now: at rest, or what waits for the recording
                                // to be closed (kResultMarked)
  bool finished = false;        // a killed run's result is now in place, its last steps done
  bool restored = false;        // back: the original is under the recording's name again
  Outcome failure;              // a step the system refused; kGoOn when none was
  std::string unread;           // as the last observation's
  bool backupFree = false;      // as the last observation's
};

// Loops observe -> next -> apply until the names are at rest: what a killed run left is removed
// (the recording is then converted anew) or finished, and what no run may touch is left as it
// is. `recording` as for observe().
Settled settle(const platform::Folder& folder, const Names& names, const OpenRecording* recording,
               ConversionEvents& events, Direction direction = Direction::kForward,
               platform::Disk& disk = platform::systemDisk());

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_SETTLE_H_
