#ifndef KORVANE_WAVE_REPLACE_WITH_BACKUP_H_
#define KORVANE_WAVE_REPLACE_WITH_BACKUP_H_

#include <string>

#include "platform/file_io.h"
#include "wave/outcome.h"
#include "wave/temporary.h"

namespace korvane {

// Puts the finished `temporary` in the place of `inName`, keeping the input under
// backupName(inName), provided `inName` still names the file `original` describes, unchanged
// (and `written`, watching it since it was opened, saw no write), and the temporary's name still
// names the file this run wrote. Where the file system has hard links and can exchange two names,
// the recording's name holds the original or the whole result at every instant; elsewhere the input
// is renamed first and the result follows. Returns kGoOn once done, or what went wrong; on failure
// the input is back under its own name where that can be done, else under its backup name (the
// outcome's `keptAs`), and the temporary is discarded.
Outcome replaceWithBackup(const platform::Folder& folder, const std::string& inName,
                          Temporary& temporary, const platform::FileInfo& original,
                          const platform::WriteWatch& written);

}  // namespace korvane

#endif  // KORVANE_WAVE_REPLACE_WITH_BACKUP_H_
