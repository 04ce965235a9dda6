#include "wave/replace_with_backup.h"

#include "console/print.h"
#include "console/texts.h"
#include "platform/rename.h"
#include "platform/signals.h"
#include "wave/backup_name.h"

namespace korvane {

namespace {

struct Names {
  const platform::Folder& folder;
  const std::string& in;
  const std::string backup;
  const std::string& temporary;
  std::string path(const std::string& name) const { return folder.prefix + name; }
};

// Every message but the last follows a line of dots, as " OK." does.
void afterDots(const char* format, const std::string& path) {
  print(text::kAfterDots);
  print(format, path.c_str());
}

void afterDots(const char* format, const std::string& from, const std::string& to) {
  print(text::kAfterDots);
  print(format, from.c_str(), to.c_str());
}

// The system's reason, read before anything else can change it.
void notConverted(const Names& names, const std::string& reason) {
  print(text::kNotConverted, names.path(names.in).c_str(), reason.c_str());
}

int inputChanged(const Names& names, Temporary& temporary) {
  afterDots(text::kReadFailed, names.path(names.in));
  notConverted(names, text::kChangedMeanwhile);
  temporary.discard();
  return -1;
}

// The temporary's name names another file, or the system cannot tell which.
int temporaryReplaced(const Names& names, Temporary& temporary) {
  if (temporary.whereIs(names.temporary) == Temporary::Place::kUnknown) {
    const std::string reason = platform::lastFailure();
    afterDots(text::kRenameFailed, names.path(names.temporary), names.path(names.in));
    notConverted(names, reason);
  } else {
    afterDots(text::kTemporaryReplaced, names.path(names.temporary), names.path(names.in));
  }
  temporary.discard();
  return -4;
}

// `reason` is the system's, read right after the call that failed.
int renameFailed(const Names& names, const std::string& from, const std::string& to,
                 Temporary& temporary, const std::string& reason) {
  afterDots(text::kRenameFailed, names.path(from), names.path(to));
  notConverted(names, reason);
  temporary.discard();
  return -4;
}

int writeFailed(const Names& names, Temporary& temporary, const std::string& reason) {
  afterDots(text::kWriteFailed, names.path(names.temporary));
  notConverted(names, reason);
  temporary.discard();
  return -4;
}

// Puts the input back under its own name after the first rename; says where it is otherwise.
void renameBack(const Names& names) {
  if (platform::renameNoReplace(names.folder, names.backup, names.in) !=
      platform::MoveStatus::kDone) {
    print(text::kInputKeptAs, names.path(names.backup).c_str());
  }
}

// Undoes a backup link made a moment ago, where it is still a second name of the recording.
void unlinkBackup(const Names& names) {
  platform::FileInfo atBackup;
  platform::FileInfo atIn;
  if (platform::describeName(names.folder, names.backup, atBackup) &&
      platform::describeName(names.folder, names.in, atIn) && platform::sameFile(atBackup, atIn)) {
    platform::removeFile(names.folder, names.backup);
  }
}

// The input leaves its name for the backup name: renamed, or, where the backup is already a
// second name of it (`linked`), unlinked from its own.
platform::MoveStatus vacateName(const Names& names, const platform::FileInfo& original,
                                bool linked) {
  if (!linked) return platform::renameNoReplace(names.folder, names.in, names.backup);
  if (!platform::isSameFile(names.folder, names.in, original)) {
    return platform::MoveStatus::kFailed;
  }
  return platform::removeFile(names.folder, names.in) ? platform::MoveStatus::kDone
                                                      : platform::MoveStatus::kFailed;
}

// The order of file systems without hard links or exchange: the input moves to its backup
// name, then the result to the input's. A kill between the two leaves the name empty.
int renameInTurn(const Names& names, Temporary& temporary, const platform::FileInfo& original,
                 bool linked) {
  const platform::MoveStatus backedUp = vacateName(names, original, linked);
  if (backedUp == platform::MoveStatus::kTargetExists) {
    afterDots(text::kBackupExists, names.path(names.backup));
    temporary.discard();
    return -4;
  }
  if (backedUp != platform::MoveStatus::kDone) {
    const std::string reason = platform::lastFailure();
    unlinkBackup(names);
    return renameFailed(names, names.in, names.backup, temporary, reason);
  }
  // What was renamed is what was checked, unless it was swapped in between.
  if (!platform::isSameFile(names.folder, names.backup, original)) {
    const int status = inputChanged(names, temporary);
    renameBack(names);
    return status;
  }
  if (!temporary.atItsName()) {
    const int status = temporaryReplaced(names, temporary);
    renameBack(names);
    return status;
  }
  if (platform::renameNoReplace(names.folder, names.temporary, names.in) !=
      platform::MoveStatus::kDone) {
    const std::string reason = platform::lastFailure();
    // A rename made of a link and an unlink can fail with the result under both names: it is
    // then under the recording's name, where the mark must not stay.
    if (temporary.atName(names.in)) temporary.unmarkEnd();
    const int status = renameFailed(names, names.temporary, names.in, temporary, reason);
    renameBack(names);
    return status;
  }
  // Grown or rewritten since the last check: the result would miss what was added.
  if (!platform::isSameFile(names.folder, names.backup, original)) {
    const bool resultBack = platform::renameNoReplace(names.folder, names.in, names.temporary) ==
                            platform::MoveStatus::kDone;
    const int status = inputChanged(names, temporary);
    if (resultBack) {
      renameBack(names);
    } else {
      print(text::kInputKeptAs, names.path(names.backup).c_str());
    }
    return status;
  }
  // The mark at the result's end goes only once the result is under the recording's name (see
  // linkAndExchange).
  if (!temporary.unmarkEnd()) {
    const std::string reason = platform::lastFailure();
    // Back as it was: the result at the temporary name, the recording under its own.
    if (platform::renameNoReplace(names.folder, names.in, names.temporary) ==
        platform::MoveStatus::kDone) {
      renameBack(names);
    }
    return writeFailed(names, temporary, reason);
  }
  platform::finishInPlace(temporary.fd(), original);
  temporary.release();
  return 0;
}

// The backup is a second name of the input; one exchange then swaps the result and the input,
// so the recording's name never stands empty; the input's second name at the temporary name goes
// last.
int linkAndExchange(const Names& names, Temporary& temporary, const platform::FileInfo& original) {
  const platform::MoveStatus linked = platform::linkNoReplace(names.folder, names.in, names.backup);
  if (linked == platform::MoveStatus::kUnsupported) {
    return renameInTurn(names, temporary, original, false);
  }
  if (linked == platform::MoveStatus::kTargetExists) {
    afterDots(text::kBackupExists, names.path(names.backup));
    temporary.discard();
    return -4;
  }
  if (linked != platform::MoveStatus::kDone) {
    return renameFailed(names, names.in, names.backup, temporary, platform::lastFailure());
  }
  // What was linked is what was checked, unless it was swapped in between.
  if (!platform::isSameFile(names.folder, names.backup, original)) {
    unlinkBackup(names);
    return inputChanged(names, temporary);
  }
  const platform::MoveStatus exchanged =
      platform::exchangeNames(names.folder, names.temporary, names.in);
  if (exchanged == platform::MoveStatus::kUnsupported) {
    return renameInTurn(names, temporary, original, true);
  }
  if (exchanged != platform::MoveStatus::kDone) {
    const std::string reason = platform::lastFailure();
    unlinkBackup(names);
    return renameFailed(names, names.temporary, names.in, temporary, reason);
  }
  // Swapped in between: one of the two names held another program's file, which the exchange
  // has moved. Swapped back, it is where it was, and the original stays in the backup. Grown or
  // rewritten in between (a recorder adding a block after the last check): the result would
  // miss what was added, so it is swapped back too.
  platform::FileInfo atTemporary;
  const bool described = platform::describeName(names.folder, names.temporary, atTemporary);
  const std::string reason =
      described || platform::lastWasMissing() ? text::kChangedMeanwhile : platform::lastFailure();
  const bool originalOut = described && platform::sameFile(atTemporary, original);
  const bool changed = originalOut && !platform::sameIdentity(atTemporary, original);
  if (!originalOut || changed || !temporary.atName(names.in)) {
    platform::exchangeNames(names.folder, names.temporary, names.in);
    if (originalOut && !changed) {
      afterDots(text::kTemporaryReplaced, names.path(names.temporary), names.path(names.in));
    } else {
      afterDots(text::kReadFailed, names.path(names.in));
      notConverted(names, reason);
    }
    platform::FileInfo atIn;
    if (platform::describeName(names.folder, names.in, atIn) &&
        platform::sameFile(atIn, original)) {
      unlinkBackup(names);
    } else {
      print(text::kInputKeptAs, names.path(names.backup).c_str());
    }
    temporary.discard();
    return originalOut && !changed ? -4 : -1;
  }
  // The mark at the result's end goes only now: until the result is under the recording's
  // name, it is what tells a killed run's result from someone else's wave file, and a kill right
  // here leaves a result the next run knows by it, its backup holding the original it names.
  if (!temporary.unmarkEnd()) {
    const std::string reason = platform::lastFailure();
    platform::exchangeNames(names.folder, names.temporary, names.in);
    unlinkBackup(names);
    return writeFailed(names, temporary, reason);
  }
  // Should this fail, the second name is what the next run recognises and removes.
  platform::removeFile(names.folder, names.temporary);
  platform::finishInPlace(temporary.fd(), original);
  temporary.release();
  return 0;
}

}  // namespace

int replaceWithBackup(const platform::Folder& folder, const std::string& inName,
                      Temporary& temporary, const platform::FileInfo& original) {
  const Names names = {folder, inName, backupName(inName), temporary.name()};
  // A signal between the steps would leave a state that only the next run can finish.
  platform::holdSignals();
  int status;
  // Before the run's own link, which changes the recording's change time too.
  if (!platform::isUntouched(folder, inName, original)) {
    // Another process replaced, grew or rewrote the input while it was decoded (even with its
    // modification time put back): the result would not be its conversion.
    status = inputChanged(names, temporary);
  } else if (!temporary.atItsName()) {
    status = temporaryReplaced(names, temporary);
  } else {
    status = linkAndExchange(names, temporary, original);
  }
  platform::releaseSignals();
  return status;
}

}  // namespace korvane
