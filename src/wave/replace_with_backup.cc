#include "wave/replace_with_backup.h"

#include <cstdio>

#include "console/texts.h"
#include "platform/rename.h"
#include "platform/signals.h"
#include "wave/backup_name.h"
#include "wave/temporary.h"

namespace korvane {

namespace {

// Every message but the last follows a line of dots, as " OK." does.
void afterDots(const char* format, const std::string& path) {
  printf(text::kAfterDots);
  printf(format, path.c_str());
}

void afterDots(const char* format, const std::string& from, const std::string& to) {
  printf(text::kAfterDots);
  printf(format, from.c_str(), to.c_str());
}

int replaceHeld(const std::string& inPath, const std::string& outPath,
                const platform::FileInfo& original) {
  const std::string backup = backupName(inPath);
  // Another process may have replaced, grown or rewritten the input while it was decoded: the
  // result would then not be its conversion.
  if (!platform::isSameFile(inPath, original)) {
    afterDots(text::kReadFailed, inPath);
    discardTemporary(outPath);
    return -1;
  }
  // The backup must never replace anything: a file of that name may be the only copy of an
  // earlier recording.
  const platform::RenameStatus backedUp = platform::renameNoReplace(inPath, backup);
  if (backedUp != platform::RenameStatus::kRenamed) {
    if (backedUp == platform::RenameStatus::kTargetExists) {
      afterDots(text::kBackupExists, backup);
    } else {
      afterDots(text::kRenameFailed, inPath, backup);
    }
    discardTemporary(outPath);
    return -4;
  }
  // What was renamed is what was checked, unless it was swapped in between.
  if (!platform::isSameFile(backup, original)) {
    afterDots(text::kReadFailed, inPath);
    discardTemporary(outPath);
    if (platform::renameNoReplace(backup, inPath) != platform::RenameStatus::kRenamed) {
      printf(text::kInputKeptAs, backup.c_str());
    }
    return -1;
  }
  // A rename rather than a copy: the input's name never holds a half-written file.
  if (platform::renameNoReplace(outPath, inPath) != platform::RenameStatus::kRenamed) {
    afterDots(text::kRenameFailed, outPath, inPath);
    discardTemporary(outPath);
    if (platform::renameNoReplace(backup, inPath) != platform::RenameStatus::kRenamed) {
      printf(text::kInputKeptAs, backup.c_str());
    }
    return -4;
  }
  platform::forgetTemporary();
  return 0;
}

}  // namespace

int replaceWithBackup(const std::string& inPath, const std::string& outPath,
                      const platform::FileInfo& original) {
  // A signal between the two renames would leave the input's name empty.
  platform::holdSignals();
  const int status = replaceHeld(inPath, outPath, original);
  platform::releaseSignals();
  return status;
}

}  // namespace korvane
