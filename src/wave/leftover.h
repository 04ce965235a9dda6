#ifndef KORVANE_WAVE_LEFTOVER_H_
#define KORVANE_WAVE_LEFTOVER_H_

#include <string>

#include "platform/file_io.h"
#include "wave/outcome.h"

namespace korvane {

// What stands at a recording's temporary name ("a.pcm" for "a.wav"), as a run sees it before it
// converts the recording: every state a kill of a run can leave there (the README's table of
// kills says the same, kill by kill), and what is no leftover at all.
enum class TemporaryState {
  kEmpty,             // nothing
  kLiveRun,           // a run that is alive holds it (its lock), or it changes as it is looked at
  kWriting,           // killed while writing, or before the backup: marked with this recording,
                      // at its start while written, after its data once whole
  kAfterBackupLink,   // the same, and the backup name a second name of the recording itself
  kAfterExchange,     // killed after the exchange: the original, a second name of the backup,
                      // and the recording its result (its mark still after its data, or cut)
  kInsideLastRename,  // killed inside a rename that is a link and an unlink: the recording
                      // under both names, the original at the backup name
  kNotOurs,           // anything else (empty, a PCM wave, another recording's): never touched
  kNameTooLong,       // the name is longer than the file system takes
};

// Recognises what stands at `temporaryName` beside the recording described by `input`, open
// as `inputFd`, whose backup name is `backup`. Changes nothing.
TemporaryState recogniseTemporary(const platform::Folder& folder, const std::string& temporaryName,
                                  const std::string& backup, const platform::FileInfo& input,
                                  int inputFd);

// What clearLeftover() did.
enum class Leftover {
  kNone,         // nothing stands at the temporary name
  kCleared,      // a killed run's unfinished temporary (and backup link) removed: convert again
  kFinished,     // a killed run had put its result in place; its last steps are done now
  kBusy,         // a live run holds it
  kNotOurs,      // a file that no run of Korvane left: never touched
  kNotRemoved,   // a killed run's, which could not be removed (a read-only mount): left as it is
  kNameTooLong,  // the temporary name is longer than the file system takes
};

// Recognises what stands at `temporaryName` as recogniseTemporary() does, with the lock it
// takes held, and finishes or removes what a killed run left there: a kWriting temporary (and
// the backup link of kAfterBackupLink) is removed; the temporary name of kAfterExchange and
// kInsideLastRename, a second name of a file that keeps another, is removed. A leftover is
// known by its lock (no live run holds it) and by identity: a temporary still marked, at its
// start or at the end of a whole result, as made from this very recording (with the backup
// link made for the exchange, if any); the recording's original that the exchange had put there
// while its backup holds it too; or, beside a backup, a second name of the recording that a
// rename made of a link and an unlink left. Nothing else is removed or changed. Prints nothing.
// `inputFd` is the recording, open.
Leftover clearLeftover(const platform::Folder& folder, const std::string& temporaryName,
                       const std::string& backup, const platform::FileInfo& input, int inputFd);

// Removes what a run killed while making its temporary left at platform::scratchName() of
// `temporaryName` (a file only Korvane names so), unless a live run holds it: kCleared when it
// was removed, kBusy when held, kNotRemoved when it could not be, kNone when nothing is there.
Leftover clearScratch(const platform::Folder& folder, const std::string& temporaryName);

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

// Puts that result under its name, never replacing a file, and cuts its mark off: kLeftoverFinished
// (the recording, its backup), or kRenameFailed (the temporary, the recording, the system's
// reason) with the result left where it was.
Outcome putResultUnderItsName(const platform::Folder& folder, const std::string& temporaryName,
                              const std::string& recordingName);

}  // namespace korvane

#endif  // KORVANE_WAVE_LEFTOVER_H_
