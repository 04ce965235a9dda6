#ifndef KORVANE_IN_PLACE_PLACE_RESULT_H_
#define KORVANE_IN_PLACE_PLACE_RESULT_H_

#include "in_place/apply.h"
#include "in_place/names.h"
#include "in_place/temporary.h"
#include "outcome/outcome.h"
#include "platform/file_io.h"

namespace korvane {

// Puts the finished `temporary` in the place of the recording `names.recording`, keeping the
// input under `names.backup`, provided the recording's name still names the file `original`
// describes, unchanged (and, once the result is in place, `content` says so), and the
// temporary's name still names the file this run wrote. The steps are the table's (nextOwn,
// apply): where the file system has hard links and can exchange two names, the recording's
// name holds the original or the whole result at every instant; elsewhere the input is renamed
// first and the result follows. Returns kGoOn once done, or what went wrong; on failure the run
// has taken the table's steps back, so the input is under its own name where that could be
// done, else under its backup name (the outcome's `keptAs`), and the temporary is gone.
// Every step goes through `disk`.
Outcome placeResult(const platform::Folder& folder, const Names& names, Temporary& temporary,
                    const platform::FileInfo& original, const ContentCheck& content,
                    platform::Disk& disk = platform::systemDisk());

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_PLACE_RESULT_H_
