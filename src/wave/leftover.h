#ifndef KORVANE_WAVE_LEFTOVER_H_
#define KORVANE_WAVE_LEFTOVER_H_

#include <string>

#include "platform/file_io.h"

namespace korvane {

enum class Leftover {
  kNone,         // nothing stands at the temporary name
  kCleared,      // a killed run's unfinished temporary (and backup link) removed: convert again
  kFinished,     // a killed run had put its result in place; its last steps are done now
  kBusy,         // a live run holds it
  kNotOurs,      // a file that no run of Korvane left: never touched
  kNotRemoved,   // a killed run's, which could not be removed (a read-only mount): left as it is
  kNameTooLong,  // the temporary name is longer than the file system takes
};

// Looks at what stands at `temporaryName`, the temporary name of the recording described by
// `input`, and finishes or removes what a killed run left there. A leftover is
// known by its lock (no live run holds it) and by identity: a temporary still marked, at its
// start or at the end of a whole result, as made from this very recording (with the backup
// link made for the exchange, if any); the recording's original that the exchange had put there
// while its backup holds it too; or, beside a backup, a second name of the recording that a
// rename made of a link and an unlink left. Nothing else is removed or changed. Prints nothing.
// `inputFd` is the recording, open.
Leftover clearLeftover(const platform::Folder& folder, const std::string& temporaryName,
                       const std::string& backup, const platform::FileInfo& input, int inputFd);

// Whether the recording open as `fd` (described by `input`) is the result of a run killed
// after it was put under the recording's name but before the mark at its end was cut off: a
// whole result ending in the mark that names the original at `backup` in `folder`.
bool endsInResultMark(int fd, const platform::FileInfo& input, const platform::Folder& folder,
                      const std::string& backup);

// Cuts that mark off `name` in `folder`, checked again through a descriptor open for writing;
// true when it is gone (cut here, or by another run meanwhile).
bool trimResultMark(const platform::Folder& folder, const std::string& name,
                    const platform::FileInfo& input, const std::string& backup);

// A run killed between its two renames (Windows, file systems without hard links or exchange)
// leaves its result at the temporary name, still marked, the original at its backup name and
// the recording's own name empty, where no match can show it. Whether `temporaryName` holds
// such a result; `recordingName` is then the name it belongs under, which its mark gives.
bool resultAwaitingItsName(const platform::Folder& folder, const std::string& temporaryName,
                           std::string& recordingName);

// Puts that result under its name, never replacing a file, and cuts its mark off.
bool putResultUnderItsName(const platform::Folder& folder, const std::string& temporaryName,
                           const std::string& recordingName);

}  // namespace korvane

#endif  // KORVANE_WAVE_LEFTOVER_H_
