#include "wave/replace_with_backup.h"

#include <cstdio>

#include "platform/rename.h"
#include "platform/signals.h"
#include "wave/backup_name.h"
#include "wave/temporary.h"

namespace korvane {

namespace {

// Every message follows a line of dots, as " OK." does.
constexpr char kReadFailed[] = " Read '%s' is failed!\a\n";
constexpr char kBackupExists[] = " Backup '%s' already exists!\a\n";
constexpr char kRenameFailed[] = " Rename '%s' to '%s' is failed!\a\n";
constexpr char kInputKeptAs[] = "The input is kept as '%s'.\n";

int replaceHeld(const std::string& inPath, const std::string& outPath,
                const platform::FileInfo& original) {
  const std::string backup = backupName(inPath);
  // Another process may have replaced, grown or rewritten the input while it was decoded: the
  // result would then not be its conversion.
  if (!platform::isSameFile(inPath, original)) {
    printf(kReadFailed, inPath.c_str());
    discardTemporary(outPath);
    return -1;
  }
  // The backup must never replace anything: a file of that name may be the only copy of an
  // earlier recording.
  const platform::RenameStatus backedUp = platform::renameNoReplace(inPath, backup);
  if (backedUp != platform::RenameStatus::kRenamed) {
    if (backedUp == platform::RenameStatus::kTargetExists) {
      printf(kBackupExists, backup.c_str());
    } else {
      printf(kRenameFailed, inPath.c_str(), backup.c_str());
    }
    discardTemporary(outPath);
    return -4;
  }
  // What was renamed is what was checked, unless it was swapped in between.
  if (!platform::isSameFile(backup, original)) {
    printf(kReadFailed, inPath.c_str());
    discardTemporary(outPath);
    if (platform::renameNoReplace(backup, inPath) != platform::RenameStatus::kRenamed) {
      printf(kInputKeptAs, backup.c_str());
    }
    return -1;
  }
  // A rename rather than a copy: the input's name never holds a half-written file.
  if (platform::renameNoReplace(outPath, inPath) != platform::RenameStatus::kRenamed) {
    printf(kRenameFailed, outPath.c_str(), inPath.c_str());
    discardTemporary(outPath);
    if (platform::renameNoReplace(backup, inPath) != platform::RenameStatus::kRenamed) {
      printf(kInputKeptAs, backup.c_str());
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
