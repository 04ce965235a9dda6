#ifndef KORVANE_IN_PLACE_APPLY_H_
#define KORVANE_IN_PLACE_APPLY_H_

#include "in_place/names.h"
#include "in_place/state.h"
#include "in_place/temporary.h"
#include "outcome/outcome.h"
#include "platform/disk.h"
#include "platform/file_io.h"
#include "platform/folder.h"

namespace korvane {

// Whether the recording still holds the bytes that were converted, whatever way it could have
// been written (a write, a shared mapping, with its times put back): asked once the result is
// in place, before it is kept there.
class ContentCheck {
 public:
  virtual ~ContentCheck() = default;
  // Done when the bytes are the same; a refusal with the system's words where they could not be
  // read again, and with none where they differ.
  virtual platform::Done readAgain() const = 0;
};

// This run's result on its way into place: the recording as it was opened (`original`), and
// the finished `temporary` made from it.
struct OwnResult {
  const platform::Folder& folder;
  const Names& names;
  Temporary& temporary;
  const platform::FileInfo& original;
  const ContentCheck& content;
  platform::Disk& disk;  // every change of a name or of the result's length goes through it
};

// The result an undo found to be exactly the conversion of its backup, as it was compared: the
// file its mark and its removal must find.
struct UndoneResult {
  const platform::FileInfo& result;
};

// Whose files a step moves: what a killed run left (as observe() told it), this run's own result
// (`own`), or the result an undo compared (`undone`).
struct Target {
  const platform::Folder& folder;
  const Names& names;
  platform::Disk& disk;
  ConversionEvents* events = nullptr;  // hears of a killed run's unfinished temporary removed
  const OwnResult* own = nullptr;
  const UndoneResult* undone = nullptr;

  static Target leftover(const platform::Folder& folder, const Names& names,
                         ConversionEvents& events, platform::Disk& disk) {
    return {folder, names, disk, &events, nullptr, nullptr};
  }
  static Target ownResult(const OwnResult& own) {
    return {own.folder, own.names, own.disk, nullptr, &own, nullptr};
  }
  static Target undoneResult(const platform::Folder& folder, const Names& names,
                             const UndoneResult& undone, platform::Disk& disk) {
    return {folder, names, disk, nullptr, nullptr, &undone};
  }
};

// What one step did.
struct Applied {
  State reached;             // where the names stand now, as the step's row says for how it
                             // ended: taken, refused, or stopped between its halves
  Outcome failure;           // why the step or the check after it failed; kGoOn when neither did
  bool unsupported = false;  // the file system cannot take the step: nothing changed, and the
                             // other order takes over
};

// The only mutator of a recording's names: takes `step` at `from` for `target`, each change
// through its disk, and checks, where the step moved a name, that each name still names the
// file it should. In debug builds it then asserts that no file of the run's own stands where the
// state reached says it cannot.
Applied apply(Step step, State from, const Target& target);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_APPLY_H_
