#include "in_place/replace_with_backup.h"

#include "in_place/mark.h"
#include "platform/rename.h"
#include "platform/signals.h"

namespace korvane {

namespace {

// One placing's names, borrowed from Names, and the check of its recording's content.
struct Placing {
  const platform::Folder& folder;
  const std::string& in;
  const std::string& backup;
  const std::string& temporary;
  const ContentCheck& content;
  std::string path(const std::string& name) const { return folder.prefix + name; }
};

Outcome inputChanged(const Placing& names, Temporary& temporary) {
  temporary.discard();
  return ended(Outcome::Kind::kChangedMeanwhile, names.path(names.in));
}

// The temporary's name names another file, or the system cannot tell which.
Outcome temporaryReplaced(const Placing& names, Temporary& temporary) {
  Outcome outcome;
  if (temporary.whereIs(names.temporary) == Temporary::Place::kUnknown) {
    outcome = ended(Outcome::Kind::kRenameFailed, names.path(names.temporary), names.path(names.in),
                    platform::lastFailure());
  } else {
    outcome =
        ended(Outcome::Kind::kTemporaryReplaced, names.path(names.temporary), names.path(names.in));
  }
  temporary.discard();
  return outcome;
}

// `reason` is the system's, read right after the call that failed.
Outcome renameFailed(const Placing& names, const std::string& from, const std::string& to,
                     Temporary& temporary, const std::string& reason) {
  temporary.discard();
  return ended(Outcome::Kind::kRenameFailed, names.path(from), names.path(to), reason);
}

Outcome writeFailed(const Placing& names, Temporary& temporary, const std::string& reason) {
  temporary.discard();
  return ended(Outcome::Kind::kWriteFailed, names.path(names.temporary), "", reason);
}

Outcome backupExists(const Placing& names, Temporary& temporary) {
  temporary.discard();
  return ended(Outcome::Kind::kBackupExists, names.path(names.backup));
}

// Puts the input back under its own name after the first rename; `outcome` says where it is
// otherwise.
Outcome renameBack(const Placing& names, Outcome outcome) {
  if (platform::renameNoReplace(names.folder, names.backup, names.in, claimBytes()) !=
      platform::MoveStatus::kDone) {
    outcome.keptAs = names.path(names.backup);
  }
  return outcome;
}

// Undoes a backup link made a moment ago, where it is still a second name of the recording.
void unlinkBackup(const Placing& names) {
  platform::FileInfo atBackup;
  platform::FileInfo atIn;
  if (platform::describeName(names.folder, names.backup, atBackup) &&
      platform::describeName(names.folder, names.in, atIn) && platform::sameFile(atBackup, atIn)) {
    platform::removeFile(names.folder, names.backup);
  }
}

// The input leaves its name for the backup name: renamed, or, where the backup is already a
// second name of it (`linked`), unlinked from its own.
platform::MoveStatus vacateName(const Placing& names, const platform::FileInfo& original,
                                bool linked) {
  if (!linked) return platform::renameNoReplace(names.folder, names.in, names.backup, claimBytes());
  if (!platform::isSameFile(names.folder, names.in, original)) {
    return platform::MoveStatus::kFailed;
  }
  return platform::removeFile(names.folder, names.in) ? platform::MoveStatus::kDone
                                                      : platform::MoveStatus::kFailed;
}

// The order of file systems without hard links or exchange: the input moves to its backup
// name, then the result to the input's. A kill between the two leaves the name empty.
Outcome renameInTurn(const Placing& names, Temporary& temporary, const platform::FileInfo& original,
                     bool linked) {
  const platform::MoveStatus backedUp = vacateName(names, original, linked);
  if (backedUp == platform::MoveStatus::kTargetExists) return backupExists(names, temporary);
  if (backedUp != platform::MoveStatus::kDone) {
    const std::string reason = platform::lastFailure();
    unlinkBackup(names);
    return renameFailed(names, names.in, names.backup, temporary, reason);
  }
  // What was renamed is what was checked, unless it was swapped in between.
  if (!platform::isSameFile(names.folder, names.backup, original)) {
    return renameBack(names, inputChanged(names, temporary));
  }
  if (!temporary.atItsName()) return renameBack(names, temporaryReplaced(names, temporary));
  if (platform::renameNoReplace(names.folder, names.temporary, names.in, claimBytes()) !=
      platform::MoveStatus::kDone) {
    const std::string reason = platform::lastFailure();
    // A rename made of a link and an unlink can fail with the result under both names: it is
    // then under the recording's name, where the mark must not stay.
    if (temporary.atName(names.in)) temporary.unmarkEnd();
    return renameBack(names, renameFailed(names, names.temporary, names.in, temporary, reason));
  }
  // Grown or rewritten since it was read: the result would not be its conversion.
  if (!platform::isSameFile(names.folder, names.backup, original) || !names.content.unchanged()) {
    const bool resultBack = platform::renameNoReplace(names.folder, names.in, names.temporary,
                                                      claimBytes()) == platform::MoveStatus::kDone;
    Outcome outcome = inputChanged(names, temporary);
    if (resultBack) return renameBack(names, outcome);
    outcome.keptAs = names.path(names.backup);
    return outcome;
  }
  // The mark at the result's end goes only once the result is under the recording's name (see
  // linkAndExchange).
  if (!temporary.unmarkEnd()) {
    const std::string reason = platform::lastFailure();
    // Back as it was: the result at the temporary name, the recording under its own.
    const bool resultBack = platform::renameNoReplace(names.folder, names.in, names.temporary,
                                                      claimBytes()) == platform::MoveStatus::kDone;
    const Outcome outcome = writeFailed(names, temporary, reason);
    return resultBack ? renameBack(names, outcome) : outcome;
  }
  platform::finishInPlace(temporary.fd(), original);
  temporary.release();
  return Outcome();
}

// The backup is a second name of the input; one exchange then swaps the result and the input,
// so the recording's name never stands empty; the input's second name at the temporary name goes
// last.
Outcome linkAndExchange(const Placing& names, Temporary& temporary,
                        const platform::FileInfo& original) {
  const platform::MoveStatus linked = platform::linkNoReplace(names.folder, names.in, names.backup);
  if (linked == platform::MoveStatus::kUnsupported) {
    return renameInTurn(names, temporary, original, false);
  }
  if (linked == platform::MoveStatus::kTargetExists) return backupExists(names, temporary);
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
  const platform::Described atTemporary = platform::describe(names.folder, names.temporary);
  // The system's reason where it could not tell.
  const std::string reason =
      atTemporary.failure == platform::Failure::kMissing ? std::string() : atTemporary.reason;
  const bool originalOut = atTemporary.found() && platform::sameFile(atTemporary.info, original);
  // A rewrite that put the size and time back shows in the content alone.
  const bool changed = originalOut && (!platform::sameIdentity(atTemporary.info, original) ||
                                       !names.content.unchanged());
  if (!originalOut || changed || !temporary.atName(names.in)) {
    platform::exchangeNames(names.folder, names.temporary, names.in);
    Outcome outcome;
    if (originalOut && !changed) {
      outcome = ended(Outcome::Kind::kTemporaryReplaced, names.path(names.temporary),
                      names.path(names.in));
    } else if (reason.empty()) {
      outcome = ended(Outcome::Kind::kChangedMeanwhile, names.path(names.in));
    } else {
      outcome = ended(Outcome::Kind::kReadFailed, names.path(names.in), "", reason);
    }
    platform::FileInfo atIn;
    if (platform::describeName(names.folder, names.in, atIn) &&
        platform::sameFile(atIn, original)) {
      unlinkBackup(names);
    } else {
      outcome.keptAs = names.path(names.backup);
    }
    temporary.discard();
    return outcome;
  }
  // The original's second name goes before the mark at the result's end: a kill between the two
  // leaves a result that still names its original, which the next run finishes, and a second
  // name of the backup beside an unmarked result is then never a kill's, only a user's link.
  if (!platform::removeFile(names.folder, names.temporary)) {
    const std::string reason = platform::lastFailure();
    platform::exchangeNames(names.folder, names.temporary, names.in);
    unlinkBackup(names);
    return renameFailed(names, names.temporary, names.in, temporary, reason);
  }
  // Until the result is under the recording's name, its mark is what tells a killed run's result
  // from someone else's wave file.
  if (!temporary.unmarkEnd()) {
    const std::string reason = platform::lastFailure();
    // Put back as it was, where the backup can be given its second name again; elsewhere the
    // result stays marked, and the next run finishes it.
    if (platform::linkNoReplace(names.folder, names.backup, names.temporary) ==
            platform::MoveStatus::kDone &&
        platform::exchangeNames(names.folder, names.temporary, names.in) ==
            platform::MoveStatus::kDone) {
      unlinkBackup(names);
      return writeFailed(names, temporary, reason);
    }
    temporary.release();
    return ended(Outcome::Kind::kWriteFailed, names.path(names.in), "", reason);
  }
  platform::finishInPlace(temporary.fd(), original);
  temporary.release();
  return Outcome();
}

}  // namespace

Outcome replaceWithBackup(const platform::Folder& folder, const Names& given, Temporary& temporary,
                          const platform::FileInfo& original, const ContentCheck& content) {
  const Placing names = {folder, given.recording, given.backup, temporary.name(), content};
  // A signal between the steps would leave a state that only the next run can finish.
  platform::holdSignals();
  Outcome outcome;
  // Before the run's own link, which changes the recording's change time too.
  if (!platform::isUntouched(folder, names.in, original)) {
    // Another process replaced, grew or rewrote the input while it was decoded (even with its
    // modification time put back): the result would not be its conversion.
    outcome = inputChanged(names, temporary);
  } else if (!temporary.atItsName()) {
    outcome = temporaryReplaced(names, temporary);
  } else {
    outcome = linkAndExchange(names, temporary, original);
  }
  platform::releaseSignals();
  return outcome;
}

}  // namespace korvane
