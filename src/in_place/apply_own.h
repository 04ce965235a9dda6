#ifndef KORVANE_IN_PLACE_APPLY_OWN_H_
#define KORVANE_IN_PLACE_APPLY_OWN_H_

#include "in_place/names.h"
#include "in_place/state.h"
#include "in_place/temporary.h"
#include "outcome/outcome.h"
#include "platform/disk.h"
#include "platform/file_io.h"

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

// What one step did to this run's result.
struct Applied {
  State reached;             // where the names stand now: the step's own end, or where its refusal
                             // or the check after it left them
  Outcome failure;           // why the run goes back (the system refused, or the recording or the
                             // temporary's name changed meanwhile); kGoOn when it goes on
  bool unsupported = false;  // the file system cannot take the step: nothing changed, and the
                             // other order takes over
};

// The mutator of this run's own result: takes `step` at `from`, and checks, where the step moved
// a name, that each name still names the file it should.
Applied applyOwn(Step step, State from, const OwnResult& own);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_APPLY_OWN_H_
