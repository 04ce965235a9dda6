#ifndef KORVANE_IN_PLACE_REPLACE_WITH_BACKUP_H_
#define KORVANE_IN_PLACE_REPLACE_WITH_BACKUP_H_

#include <string>

#include "in_place/names.h"
#include "in_place/temporary.h"
#include "outcome/outcome.h"
#include "platform/file_io.h"

namespace korvane {

// Whether the recording still holds the bytes that were converted, whatever way it could have
// been written (a write, a shared mapping, with its times put back): asked once the result is
// in place, before it is kept there.
class ContentCheck {
 public:
  virtual ~ContentCheck() = default;
  virtual bool unchanged() const = 0;
};

// Puts the finished `temporary` in the place of the recording `names.recording`, keeping the
// input under `names.backup`, provided the recording's name still names the file `original`
// describes, unchanged (and, once the result is in place, `content` says so), and the
// temporary's name still names the file this run wrote. Where the file system has hard links and
// can exchange two names, the recording's name holds the original or the whole result at every
// instant; elsewhere the input is renamed first and the result follows. Returns kGoOn once done, or
// what went wrong; on failure the input is back under its own name where that can be done, else
// under its backup name (the outcome's `keptAs`), and the temporary is discarded.
Outcome replaceWithBackup(const platform::Folder& folder, const Names& names, Temporary& temporary,
                          const platform::FileInfo& original, const ContentCheck& content);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_REPLACE_WITH_BACKUP_H_
