#ifndef KORVANE_IN_PLACE_REPLACE_WITH_BACKUP_H_
#define KORVANE_IN_PLACE_REPLACE_WITH_BACKUP_H_

#include <string>

#include "in_place/names.h"
#include "in_place/temporary.h"
#include "platform/file_io.h"
#include "wave/outcome.h"

namespace korvane {

// Puts the finished `temporary` in the place of the recording `names.recording`, keeping the
// input under `names.backup`, provided the recording's name still names the file `original`
// describes, unchanged (and `written`, watching it since it was opened, saw no write), and the
// temporary's name still names the file this run wrote. Where the file system has hard links and
// can exchange two names, the recording's name holds the original or the whole result at every
// instant; elsewhere the input is renamed first and the result follows. Returns kGoOn once done, or
// what went wrong; on failure the input is back under its own name where that can be done, else
// under its backup name (the outcome's `keptAs`), and the temporary is discarded.
Outcome replaceWithBackup(const platform::Folder& folder, const Names& names, Temporary& temporary,
                          const platform::FileInfo& original, const platform::WriteWatch& written);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_REPLACE_WITH_BACKUP_H_
