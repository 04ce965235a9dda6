#ifndef KORVANE_WAVE_REPLACE_WITH_BACKUP_H_
#define KORVANE_WAVE_REPLACE_WITH_BACKUP_H_

#include <string>

#include "platform/file_io.h"

namespace korvane {

// Puts the finished output at `outPath` in the place of `inPath`, keeping the input under
// backupName(inPath), provided `inPath` still names the file `original` describes, unchanged.
// Returns 0, or a negative status after printing why; on failure the input is back under its
// own name where that can be done, else under its backup name, and the output is gone.
int replaceWithBackup(const std::string& inPath, const std::string& outPath,
                      const platform::FileInfo& original);

}  // namespace korvane

#endif  // KORVANE_WAVE_REPLACE_WITH_BACKUP_H_
