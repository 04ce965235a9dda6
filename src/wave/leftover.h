#ifndef KORVANE_WAVE_LEFTOVER_H_
#define KORVANE_WAVE_LEFTOVER_H_

#include <string>

#include "platform/file_io.h"

namespace korvane {

enum class Leftover {
  kNone,      // nothing stands at the temporary name
  kCleared,   // a killed run's unfinished temporary (and backup link) removed: convert again
  kFinished,  // a killed run had put its result in place; its last steps are done now
  kBusy,      // a live run holds it
  kNotOurs,   // a file that no run of Korvane left: never touched
};

// Looks at what stands at `temporaryName`, the temporary name of the recording described by
// `input`, and finishes or removes what a killed run left there. A leftover is
// known by its lock (no live run holds it) and by identity: a temporary still marked as made
// from this very recording; a whole result beside a backup that is a second name of the
// recording (linked for the exchange); the recording's original that the exchange had put
// there while its backup holds it too; or, beside a backup, a second name of the recording
// that a rename made of a link and an unlink left. Nothing else is removed or changed. Prints
// nothing.
Leftover clearLeftover(const platform::Folder& folder, const std::string& temporaryName,
                       const std::string& backup, const platform::FileInfo& input);

}  // namespace korvane

#endif  // KORVANE_WAVE_LEFTOVER_H_
