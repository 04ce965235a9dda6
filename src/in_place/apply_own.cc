#include "in_place/apply_own.h"

#include "in_place/mark.h"
#include "platform/rename.h"

namespace korvane {

namespace {

std::string pathOf(const OwnResult& own, const std::string& name) {
  return own.folder.prefix + name;
}

const std::string& recordingName(const OwnResult& own) {
  return own.names.recording;
}

// The temporary's name as the run made it (in place, where no scratch name could be made).
const std::string& temporaryName(const OwnResult& own) {
  return own.temporary.name();
}

Applied goOn(State reached) {
  return {reached, Outcome()};
}

Applied failed(State reached, Outcome outcome) {
  return {reached, std::move(outcome)};
}

Outcome inputChanged(const OwnResult& own) {
  return ended(Outcome::Kind::kChangedMeanwhile, pathOf(own, recordingName(own)));
}

// The recording could not be read again to tell whether it changed; `reason` is the system's.
Outcome unreadable(const OwnResult& own, const std::string& reason) {
  return ended(Outcome::Kind::kReadFailed, pathOf(own, recordingName(own)), "", reason);
}

// `reason` is the system's, read right after the call that failed.
Outcome renameFailed(const OwnResult& own, const std::string& from, const std::string& to,
                     const std::string& reason) {
  return ended(Outcome::Kind::kRenameFailed, pathOf(own, from), pathOf(own, to), reason);
}

// The temporary's name names another file, or the system cannot tell which.
Outcome temporaryReplaced(const OwnResult& own) {
  std::string reason;
  if (own.temporary.whereIs(temporaryName(own), &reason) == Temporary::Place::kUnknown) {
    return renameFailed(own, temporaryName(own), recordingName(own), reason);
  }
  return ended(Outcome::Kind::kTemporaryReplaced, pathOf(own, temporaryName(own)),
               pathOf(own, recordingName(own)));
}

// With the recording under its backup name, whichever way it got there: what was moved is what
// was checked, unless it was swapped in between, and the result is still at its name.
Applied backedUp(const OwnResult& own) {
  if (platform::samenessAt(own.folder, own.names.backup, own.original) <
      platform::Sameness::kTimesKept) {
    return failed(State::kAwaitingItsName, inputChanged(own));
  }
  if (!own.temporary.atItsName()) return failed(State::kAwaitingItsName, temporaryReplaced(own));
  return goOn(State::kAwaitingItsName);
}

Applied linkBackup(const OwnResult& own) {
  const platform::Changed linked =
      own.disk.linkNoReplace(own.folder, recordingName(own), own.names.backup);
  if (linked.status == platform::MoveStatus::kUnsupported) {
    return {State::kWriting, Outcome(), true};
  }
  if (linked.status == platform::MoveStatus::kTargetExists) {
    return failed(State::kWriting,
                  ended(Outcome::Kind::kBackupExists, pathOf(own, own.names.backup)));
  }
  if (!linked.done()) {
    return failed(State::kWriting,
                  renameFailed(own, recordingName(own), own.names.backup, linked.reason));
  }
  // What was linked is what was checked, unless it was swapped in between.
  if (platform::samenessAt(own.folder, own.names.backup, own.original) <
      platform::Sameness::kTimesKept) {
    return failed(State::kAfterBackupLink, inputChanged(own));
  }
  return goOn(State::kAfterBackupLink);
}

// Swapped in between: one of the two names held another program's file, which the exchange
// has moved. Grown or rewritten in between (a recorder adding a block after the last check):
// the result would miss what was added. Either way the run goes back.
Applied exchange(const OwnResult& own) {
  const platform::Changed exchanged =
      own.disk.exchangeNames(own.folder, temporaryName(own), recordingName(own));
  if (exchanged.status == platform::MoveStatus::kUnsupported) {
    return {State::kAfterBackupLink, Outcome(), true};
  }
  if (!exchanged.done()) {
    return failed(State::kAfterBackupLink,
                  renameFailed(own, temporaryName(own), recordingName(own), exchanged.reason));
  }
  const platform::Described atTemporary = platform::describe(own.folder, temporaryName(own));
  // The system's reason where it could not tell.
  std::string reason =
      atTemporary.failure == platform::Failure::kMissing ? std::string() : atTemporary.reason;
  const bool originalOut =
      atTemporary.found() && platform::sameFile(atTemporary.info, own.original);
  // A rewrite that put the size and time back shows in the content alone.
  bool changed = originalOut && platform::sameness(atTemporary.info, own.original) <
                                    platform::Sameness::kTimesKept;
  if (originalOut && !changed) {
    const platform::Done read = own.content.readAgain();
    changed = !read;
    reason = read.reason;
  }
  if (originalOut && !changed && own.temporary.atName(recordingName(own))) {
    return goOn(State::kAfterExchange);
  }
  Outcome outcome;
  if (originalOut && !changed) {
    outcome = ended(Outcome::Kind::kTemporaryReplaced, pathOf(own, temporaryName(own)),
                    pathOf(own, recordingName(own)));
  } else {
    outcome = reason.empty() ? inputChanged(own) : unreadable(own, reason);
  }
  return failed(State::kAfterExchange, outcome);
}

// Forward, the original's second name at the temporary name, as the exchange just found it;
// back, from inside the last rename, the result's, only where both names still name it.
Applied removeSecondName(State from, const OwnResult& own) {
  const bool expected = from == State::kAfterExchange ||
                        (own.temporary.atItsName() && own.temporary.atName(recordingName(own)));
  if (!expected) return failed(from, inputChanged(own));
  const platform::Changed removed = own.disk.removeFile(own.folder, temporaryName(own));
  if (!removed.done()) {
    return failed(from, renameFailed(own, temporaryName(own), recordingName(own), removed.reason));
  }
  return goOn(State::kResultMarked);
}

// Until the result is under the recording's name, its mark is what tells a killed run's result
// from someone else's wave file; it goes last.
Applied cutMark(const OwnResult& own) {
  const platform::Changed cut =
      own.disk.truncateFile(own.temporary.fd(), own.temporary.resultBytes());
  if (!cut.done()) {
    return failed(State::kResultMarked, ended(Outcome::Kind::kWriteFailed,
                                              pathOf(own, recordingName(own)), "", cut.reason));
  }
  return goOn(State::kClean);
}

Applied renameToBackup(const OwnResult& own) {
  const platform::Changed moved =
      own.disk.renameNoReplace(own.folder, recordingName(own), own.names.backup, claimBytes());
  if (moved.status == platform::MoveStatus::kTargetExists) {
    return failed(State::kWriting,
                  ended(Outcome::Kind::kBackupExists, pathOf(own, own.names.backup)));
  }
  if (!moved.done()) {
    // A rename made of a link and an unlink can stop between the two: the step back removes
    // the backup name where it is a second name of the recording.
    return failed(State::kAfterBackupLink,
                  renameFailed(own, recordingName(own), own.names.backup, moved.reason));
  }
  return backedUp(own);
}

// Where the backup is already a second name of the recording and names cannot be exchanged.
Applied removeRecordingName(const OwnResult& own) {
  if (platform::samenessAt(own.folder, recordingName(own), own.original) <
      platform::Sameness::kTimesKept) {
    return failed(State::kAfterBackupLink, inputChanged(own));
  }
  const platform::Changed removed = own.disk.removeFile(own.folder, recordingName(own));
  if (!removed.done()) {
    return failed(State::kAfterBackupLink,
                  renameFailed(own, recordingName(own), own.names.backup, removed.reason));
  }
  return backedUp(own);
}

Applied nameResult(const OwnResult& own) {
  const platform::Changed named =
      own.disk.renameNoReplace(own.folder, temporaryName(own), recordingName(own), claimBytes());
  if (!named.done()) {
    // A rename made of a link and an unlink can fail with the result under both names.
    const State left = own.temporary.atName(recordingName(own)) ? State::kInsideLastRename
                                                                : State::kAwaitingItsName;
    return failed(left, renameFailed(own, temporaryName(own), recordingName(own), named.reason));
  }
  // Grown or rewritten since it was read: the result would not be its conversion.
  if (platform::samenessAt(own.folder, own.names.backup, own.original) <
      platform::Sameness::kTimesKept) {
    return failed(State::kResultMarked, inputChanged(own));
  }
  const platform::Done read = own.content.readAgain();
  if (!read) {
    return failed(State::kResultMarked,
                  read.reason.empty() ? inputChanged(own) : unreadable(own, read.reason));
  }
  return goOn(State::kResultMarked);
}

// A step back: only this run's own result is moved, and only where it still is.
Applied unnameResult(const OwnResult& own) {
  if (!own.temporary.atName(recordingName(own))) {
    return failed(State::kResultMarked, inputChanged(own));
  }
  const platform::Changed moved =
      own.disk.renameNoReplace(own.folder, recordingName(own), temporaryName(own), claimBytes());
  if (!moved.done()) {
    return failed(State::kResultMarked,
                  renameFailed(own, recordingName(own), temporaryName(own), moved.reason));
  }
  return goOn(State::kAwaitingItsName);
}

Applied nameOriginal(const OwnResult& own) {
  const platform::Changed moved =
      own.disk.renameNoReplace(own.folder, own.names.backup, recordingName(own), claimBytes());
  if (!moved.done()) {
    return failed(State::kAwaitingItsName,
                  renameFailed(own, own.names.backup, recordingName(own), moved.reason));
  }
  return goOn(State::kResultBesideOriginal);
}

Applied exchangeBack(const OwnResult& own) {
  const platform::Changed exchanged =
      own.disk.exchangeNames(own.folder, temporaryName(own), recordingName(own));
  if (!exchanged.done()) {
    return failed(State::kAfterExchange,
                  renameFailed(own, temporaryName(own), recordingName(own), exchanged.reason));
  }
  return goOn(State::kAfterBackupLink);
}

// The backup name goes only where it is a second name of the file under the recording's name:
// the link this run made, never a backup of the user's.
Applied removeBackupLink(const OwnResult& own) {
  platform::FileInfo atBackup;
  platform::FileInfo atRecording;
  if (platform::describeName(own.folder, own.names.backup, atBackup) &&
      platform::describeName(own.folder, recordingName(own), atRecording) &&
      platform::sameFile(atBackup, atRecording)) {
    const platform::Changed removed = own.disk.removeFile(own.folder, own.names.backup);
    if (!removed.done()) {
      return failed(State::kAfterBackupLink,
                    ended(Outcome::Kind::kLeftoverNotRemoved, pathOf(own, own.names.backup), "",
                          removed.reason));
    }
  }
  return goOn(State::kWriting);
}

// The last step back: this run's temporary, where its name still names it.
Applied removeTemporary(const OwnResult& own) {
  if (own.temporary.atItsName()) {
    const platform::Changed removed = own.disk.removeFile(own.folder, temporaryName(own));
    if (!removed.done()) {
      return failed(State::kWriting, ended(Outcome::Kind::kLeftoverNotRemoved,
                                           pathOf(own, temporaryName(own)), "", removed.reason));
    }
  }
  own.temporary.release();
  return goOn(State::kClean);
}

}  // namespace

Applied applyOwn(Step step, State from, const OwnResult& own) {
  switch (step) {
    case Step::kLinkBackup:
      return linkBackup(own);
    case Step::kExchange:
      return exchange(own);
    case Step::kRemoveSecondName:
      return removeSecondName(from, own);
    case Step::kCutMark:
      return cutMark(own);
    case Step::kRenameToBackup:
      return renameToBackup(own);
    case Step::kRemoveRecordingName:
      return removeRecordingName(own);
    case Step::kNameResult:
      return nameResult(own);
    case Step::kUnnameResult:
      return unnameResult(own);
    case Step::kNameOriginal:
      return nameOriginal(own);
    case Step::kExchangeBack:
      return exchangeBack(own);
    case Step::kRemoveBackupLink:
      return removeBackupLink(own);
    case Step::kRemoveTemporary:
      return removeTemporary(own);
    default:
      // Steps of what a killed run left: apply()'s, never this run's own.
      return goOn(from);
  }
}

}  // namespace korvane
