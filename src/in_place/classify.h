#ifndef KORVANE_IN_PLACE_CLASSIFY_H_
#define KORVANE_IN_PLACE_CLASSIFY_H_

#include <string>

#include "in_place/snapshot.h"
#include "in_place/state.h"

namespace korvane {

// Which of a recording's names holds the file whose lock stays with the observation.
enum class HeldName { kNone, kRecording, kBackup, kTemporary, kScratch };

struct Classified {
  State state = State::kClean;
  HeldName held = HeldName::kNone;
  // The system's words where a read that recognises a result by name failed: what stands there
  // may be more than `state` says.
  std::string unread;
  // The backup's name free for this recording's backup: nothing stood there, or the open
  // recording itself (a second name of it, as another run links its backup).
  bool backupFree = false;
};

// The only recogniser: which state of the table `seen` shows, from what look() read and nothing
// else. With the recording open, every state but kAwaitingItsName; without it, only what is seen
// by name where no run holds the recording: a claim of its name, a result awaiting that name, a
// result still marked, or clean.
Classified classify(const Snapshot& seen, Holding holding);

// The one test of a result still marked: whether `result` is a whole result whose trailer names
// the recording `original` identifies, and is not that recording itself.
bool marksOriginal(const NameSeen& result, const NameSeen& original);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_CLASSIFY_H_
