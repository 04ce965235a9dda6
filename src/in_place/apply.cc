#include "in_place/apply.h"

#include <cassert>

#include "in_place/mark.h"
#include "in_place/observe.h"
#include "platform/rename.h"

namespace korvane {

namespace {

// How a step ended; apply() reads from the step's row where that leaves the names.
struct Taken {
  enum class How { kTaken, kRefused, kHalf, kUnsupported };
  How how = How::kTaken;
  Outcome failure;  // with kTaken: the step was taken, but the check after it failed
};

Taken taken(Outcome failure = Outcome()) {
  return {Taken::How::kTaken, std::move(failure)};
}

Taken refused(Outcome failure) {
  return {Taken::How::kRefused, std::move(failure)};
}

Taken halfWay(Outcome failure) {
  return {Taken::How::kHalf, std::move(failure)};
}

Taken unsupported() {
  return {Taken::How::kUnsupported, Outcome()};
}

std::string pathOf(const Target& target, const std::string& name) {
  return target.folder.prefix + name;
}

const std::string& recordingName(const Target& target) {
  return target.names.recording;
}

// The temporary's name: for this run's own result the name it was made under (in place, where
// no scratch name could be made), else the names' own.
const std::string& temporaryName(const Target& target) {
  return target.own != nullptr ? target.own->temporary.name() : target.names.temporary;
}

Outcome inputChanged(const Target& target) {
  return ended(Outcome::Kind::kChangedMeanwhile, pathOf(target, recordingName(target)));
}

// The recording could not be read again to tell whether it changed; `reason` is the system's.
Outcome unreadable(const Target& target, const std::string& reason) {
  return ended(Outcome::Kind::kReadFailed, pathOf(target, recordingName(target)), "", reason);
}

// `reason` is the system's, read right after the call that failed.
Outcome renameFailed(const Target& target, const std::string& from, const std::string& to,
                     const std::string& reason) {
  return ended(Outcome::Kind::kRenameFailed, pathOf(target, from), pathOf(target, to), reason);
}

Outcome notRemoved(const Target& target, const std::string& told,
                   const platform::Changed& removed) {
  return ended(Outcome::Kind::kLeftoverNotRemoved, pathOf(target, told), "", removed.reason);
}

// `told` is the name a refusal is told of.
Taken removeName(const Target& target, const std::string& name, const std::string& told) {
  const platform::Changed removed = target.disk.removeFile(target.folder, name);
  return removed.done() ? taken() : refused(notRemoved(target, told, removed));
}

// Whether `name` names `file`.
bool standsAt(const Target& target, const std::string& name, const platform::FileInfo& file) {
  platform::FileInfo at;
  return platform::describeName(target.folder, name, at) && platform::sameFile(at, file);
}

// Whether `a` and `b` both name one file: a rename made of a link and an unlink stopped between
// the two, its link not taken back.
bool oneFileUnder(const Target& target, const std::string& a, const std::string& b) {
  platform::FileInfo atA;
  platform::FileInfo atB;
  return platform::describeName(target.folder, a, atA) &&
         platform::describeName(target.folder, b, atB) && platform::sameFile(atA, atB);
}

// Renamed without replacing whatever stands at `to`: a claim of the name first where the file
// system cannot refuse otherwise. A rename made of a link and an unlink can fail with the file
// under both names, which the step's row tells as its half.
Taken renameNoReplace(const Target& target, const std::string& from, const std::string& to) {
  const platform::Changed moved =
      platform::moveNoReplace(target.disk, target.folder, from, to, claimBytes());
  if (moved.done()) return taken();
  const Outcome failed = renameFailed(target, from, to, moved.reason);
  return oneFileUnder(target, from, to) ? halfWay(failed) : refused(failed);
}

// The temporary's name names another file, or the system cannot tell which.
Outcome temporaryReplaced(const OwnResult& own, const Target& target) {
  std::string reason;
  if (own.temporary.whereIs(temporaryName(target), &reason) == Temporary::Place::kUnknown) {
    return renameFailed(target, temporaryName(target), recordingName(target), reason);
  }
  return ended(Outcome::Kind::kTemporaryReplaced, pathOf(target, temporaryName(target)),
               pathOf(target, recordingName(target)));
}

Taken removeScratch(const Target& target) {
  const Taken removed = removeName(target, target.names.scratch, target.names.scratch);
  if (!removed.failure.ended() && target.events != nullptr) {
    target.events->leftoverRemoved(pathOf(target, target.names.scratch));
  }
  return removed;
}

// A killed run's unfinished temporary, told as removed; this run's own goes with its owner, only
// while its name still names it.
Taken removeTemporary(const Target& target) {
  if (target.own == nullptr) {
    const Taken removed = removeName(target, temporaryName(target), temporaryName(target));
    if (!removed.failure.ended() && target.events != nullptr) {
      target.events->leftoverRemoved(pathOf(target, temporaryName(target)));
    }
    return removed;
  }
  const platform::Changed removed = target.own->temporary.discard();
  return removed.done() ? taken() : refused(notRemoved(target, temporaryName(target), removed));
}

// The backup name of a recording. This run's own goes only where it is a second name of the file
// under the recording's name: the link it made, never a backup of the user's. A killed run's is
// as observe() told it (its link, or a copy of the recording a tool made of it) and is told as
// the temporary's: the backup link goes with it.
Taken removeBackupLink(const Target& target) {
  if (target.own == nullptr) {
    return removeName(target, target.names.backup, temporaryName(target));
  }
  platform::FileInfo atBackup;
  platform::FileInfo atRecording;
  if (!platform::describeName(target.folder, target.names.backup, atBackup) ||
      !platform::describeName(target.folder, recordingName(target), atRecording) ||
      !platform::sameFile(atBackup, atRecording)) {
    return taken();
  }
  return removeName(target, target.names.backup, target.names.backup);
}

// The temporary name of a file that keeps another name. This run's own: forward, the original's
// second name, as the exchange just found it; back, from inside the last rename, the result's,
// only where both names still name it.
Taken removeSecondName(State from, const Target& target) {
  // The undo's own, taken forward again from inside its rename back: only where both names still
  // name the result it compared.
  if (const UndoneResult* undone = target.undone) {
    if (!standsAt(target, temporaryName(target), undone->result) ||
        !standsAt(target, recordingName(target), undone->result)) {
      return refused(inputChanged(target));
    }
    return removeName(target, temporaryName(target), temporaryName(target));
  }
  if (const OwnResult* own = target.own) {
    const bool expected =
        from == State::kAfterExchange ||
        (own->temporary.atItsName() && own->temporary.atName(recordingName(target)));
    if (!expected) return refused(inputChanged(target));
    const platform::Changed removed = target.disk.removeFile(target.folder, temporaryName(target));
    if (!removed.done()) {
      return refused(
          renameFailed(target, temporaryName(target), recordingName(target), removed.reason));
    }
    return taken();
  }
  return removeName(target, temporaryName(target), temporaryName(target));
}

// Until the result is under the recording's name, its mark is what tells a killed run's result
// from someone else's wave file; it goes last. This run's own is cut through the handle it was
// written through; any other, found by name, loses its trailer only where it still names the
// original at the backup name, checked through a handle open for writing (nothing is cut where
// another run cut it meanwhile), and takes the original's times (and on Windows its read-only
// attribute) as an uninterrupted run's does.
Taken cutMark(const Target& target) {
  const std::string path = pathOf(target, recordingName(target));
  if (const OwnResult* own = target.own) {
    const platform::Changed cut =
        target.disk.truncateFile(own->temporary.fd(), own->temporary.resultBytes());
    if (!cut.done()) return refused(ended(Outcome::Kind::kWriteFailed, path, "", cut.reason));
    return taken();
  }
  platform::Opened result = platform::openForUpdate(target.folder, recordingName(target));
  if (!result.file.valid()) {
    return refused(ended(Outcome::Kind::kWriteFailed, path, "", result.reason));
  }
  uint64_t resultSize = 0;
  const platform::Opened backup = platform::openInput(target.folder, target.names.backup);
  const bool marked =
      backup.file.valid() &&
      marksOriginal(result.file.get(), result.info, backup.file.get(), backup.info, &resultSize);
  if (marked) {
    const platform::Changed cut = target.disk.truncateFile(result.file.get(), resultSize);
    if (!cut.done()) return refused(ended(Outcome::Kind::kWriteFailed, path, "", cut.reason));
    const platform::Done finished = platform::finishInPlace(result.file.get(), backup.info);
    if (!finished) return refused(ended(Outcome::Kind::kWriteFailed, path, "", finished.reason));
  }
  const platform::Done closed = result.file.close();
  if (closed) return taken();
  return refused(ended(Outcome::Kind::kWriteFailed, path, "", closed.reason));
}

// With the recording under its backup name, whichever way it got there: what was moved is what
// was checked, unless it was swapped in between, and the result is still at its name.
Taken backedUp(const OwnResult& own, const Target& target) {
  if (platform::samenessAt(target.folder, target.names.backup, own.original) <
      platform::Sameness::kTimesKept) {
    return taken(inputChanged(target));
  }
  if (!own.temporary.atItsName()) return taken(temporaryReplaced(own, target));
  return taken();
}

Taken linkBackup(const OwnResult& own, const Target& target) {
  const platform::Changed linked =
      target.disk.linkNoReplace(target.folder, recordingName(target), target.names.backup);
  if (linked.status == platform::MoveStatus::kUnsupported) return unsupported();
  if (linked.status == platform::MoveStatus::kTargetExists) {
    return refused(ended(Outcome::Kind::kBackupExists, pathOf(target, target.names.backup)));
  }
  if (!linked.done()) {
    return refused(renameFailed(target, recordingName(target), target.names.backup, linked.reason));
  }
  // What was linked is what was checked, unless it was swapped in between.
  if (platform::samenessAt(target.folder, target.names.backup, own.original) <
      platform::Sameness::kTimesKept) {
    return taken(inputChanged(target));
  }
  return taken();
}

// Swapped in between: one of the two names held another program's file, which the exchange
// has moved. Grown or rewritten in between (a recorder adding a block after the last check):
// the result would miss what was added. Either way the run goes back.
Taken exchange(const OwnResult& own, const Target& target) {
  const platform::Changed exchanged =
      target.disk.exchangeNames(target.folder, temporaryName(target), recordingName(target));
  if (exchanged.status == platform::MoveStatus::kUnsupported) return unsupported();
  if (!exchanged.done()) {
    return refused(
        renameFailed(target, temporaryName(target), recordingName(target), exchanged.reason));
  }
  const platform::Described atTemporary = platform::describe(target.folder, temporaryName(target));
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
  if (originalOut && !changed && own.temporary.atName(recordingName(target))) return taken();
  if (originalOut && !changed) {
    return taken(ended(Outcome::Kind::kTemporaryReplaced, pathOf(target, temporaryName(target)),
                       pathOf(target, recordingName(target))));
  }
  return taken(reason.empty() ? inputChanged(target) : unreadable(target, reason));
}

Taken exchangeBack(const Target& target) {
  const platform::Changed exchanged =
      target.disk.exchangeNames(target.folder, temporaryName(target), recordingName(target));
  if (!exchanged.done()) {
    return refused(
        renameFailed(target, temporaryName(target), recordingName(target), exchanged.reason));
  }
  return taken();
}

Taken renameToBackup(const OwnResult& own, const Target& target) {
  const platform::Changed moved = platform::moveNoReplace(
      target.disk, target.folder, recordingName(target), target.names.backup, claimBytes());
  if (moved.status == platform::MoveStatus::kTargetExists) {
    return refused(ended(Outcome::Kind::kBackupExists, pathOf(target, target.names.backup)));
  }
  if (!moved.done()) {
    // A rename made of a link and an unlink can stop between the two: the step back removes
    // the backup name where it is a second name of the recording.
    return halfWay(renameFailed(target, recordingName(target), target.names.backup, moved.reason));
  }
  return backedUp(own, target);
}

// Where the backup is already a second name of the recording and names cannot be exchanged. For
// an undo taken forward again from inside its rename of the original back, the recording's
// name goes only while it is a second name of the backup and not the result it compared.
Taken removeRecordingName(const Target& target) {
  if (const UndoneResult* undone = target.undone) {
    platform::FileInfo atRecording;
    if (!platform::describeName(target.folder, recordingName(target), atRecording) ||
        platform::sameFile(atRecording, undone->result) ||
        !standsAt(target, target.names.backup, atRecording)) {
      return refused(inputChanged(target));
    }
    return removeName(target, recordingName(target), recordingName(target));
  }
  if (target.own == nullptr) return refused(inputChanged(target));
  const OwnResult& own = *target.own;
  if (platform::samenessAt(target.folder, recordingName(target), own.original) <
      platform::Sameness::kTimesKept) {
    return refused(inputChanged(target));
  }
  const platform::Changed removed = target.disk.removeFile(target.folder, recordingName(target));
  if (!removed.done()) {
    return refused(
        renameFailed(target, recordingName(target), target.names.backup, removed.reason));
  }
  return backedUp(own, target);
}

// The result into the recording's name, never replacing a file. This run's own is then checked:
// the recording grown or rewritten since it was read would make it no conversion of it.
Taken nameResult(const Target& target) {
  const OwnResult* own = target.own;
  if (own == nullptr) return renameNoReplace(target, temporaryName(target), recordingName(target));
  const platform::Changed named = platform::moveNoReplace(
      target.disk, target.folder, temporaryName(target), recordingName(target), claimBytes());
  if (!named.done()) {
    // A rename made of a link and an unlink can fail with the result under both names.
    const Outcome failed =
        renameFailed(target, temporaryName(target), recordingName(target), named.reason);
    return own->temporary.atName(recordingName(target)) ? halfWay(failed) : refused(failed);
  }
  if (platform::samenessAt(target.folder, target.names.backup, own->original) <
      platform::Sameness::kTimesKept) {
    return taken(inputChanged(target));
  }
  const platform::Done read = own->content.readAgain();
  if (!read)
    return taken(read.reason.empty() ? inputChanged(target) : unreadable(target, read.reason));
  return taken();
}

// Back: only this run's own result is moved, and only where it still is.
Taken unnameResult(const Target& target) {
  if (target.own != nullptr && !target.own->temporary.atName(recordingName(target))) {
    return refused(inputChanged(target));
  }
  return renameNoReplace(target, recordingName(target), temporaryName(target));
}

// The undo's first step: the result under the recording's name, as it was compared, is marked
// with the trailer that names the original at the backup name. From here on every state of the
// way back is one the table knows, and a kill anywhere on it is settled by the next run.
Taken markResult(const Target& target) {
  if (target.undone == nullptr) return refused(inputChanged(target));
  const platform::FileInfo& checked = target.undone->result;
  const std::string path = pathOf(target, recordingName(target));
  platform::Opened result = platform::openForUpdate(target.folder, recordingName(target));
  if (!result.file.valid()) {
    if (result.failure == platform::Failure::kMissing) {
      return refused(ended(Outcome::Kind::kGoneMeanwhile, path));
    }
    return refused(ended(Outcome::Kind::kOpenFailed, path, "", result.reason));
  }
  // The very file compared, as it was compared, and no second name of it a user would see grow.
  if (!platform::sameFile(result.info, checked) || result.info.size != checked.size ||
      result.info.links > 1) {
    return refused(ended(Outcome::Kind::kChangedMeanwhile, path));
  }
  const platform::Opened backup = platform::openInput(target.folder, target.names.backup);
  const std::string backupPath = pathOf(target, target.names.backup);
  if (!backup.file.valid()) {
    return refused(ended(Outcome::Kind::kReadFailed, backupPath, "", backup.reason));
  }
  RecordingId original;
  const platform::Done identified =
      identify(backup.file.get(), backup.info, original, IdentityFor::kMarking);
  if (!identified) {
    return refused(ended(Outcome::Kind::kReadFailed, backupPath, "", identified.reason));
  }
  const std::string trailer = trailerBytes(original, recordingName(target));
  const platform::Changed written =
      target.disk.writeAt(result.file.get(), trailer.data(), trailer.size(), checked.size);
  if (!written.done()) {
    // Nothing of it may stay behind where the write went only part of the way: cut off through
    // the handle it went through (Windows lets no second handle write meanwhile); where that
    // fails too, that is what is told.
    const platform::Changed cut = target.disk.truncateFile(result.file.get(), checked.size);
    return refused(
        ended(Outcome::Kind::kWriteFailed, path, "", cut.done() ? written.reason : cut.reason));
  }
  const platform::Done closed = result.file.close();
  if (closed) return taken();
  // Written, but not known to have reached the file system: cut off again through its name.
  std::string reason = closed.reason;
  platform::Opened again = platform::openForUpdate(target.folder, recordingName(target));
  if (again.file.valid() && platform::sameFile(again.info, checked) &&
      again.info.size != checked.size) {
    const platform::Changed cut = target.disk.truncateFile(again.file.get(), checked.size);
    if (!cut.done()) reason = cut.reason;
  }
  return refused(ended(Outcome::Kind::kWriteFailed, path, "", reason));
}

// The undo's last step: the result beside its original goes, only where the temporary name
// still names the very file the undo compared with the original's conversion.
Taken removeResult(const Target& target) {
  const std::string path = pathOf(target, recordingName(target));
  const std::string temporaryPath = pathOf(target, temporaryName(target));
  if (target.undone == nullptr) return refused(inputChanged(target));
  platform::FileInfo atTemporary;
  if (!platform::describeName(target.folder, temporaryName(target), atTemporary) ||
      !platform::sameFile(atTemporary, target.undone->result)) {
    return refused(ended(Outcome::Kind::kRestoredResultKept, path, temporaryPath));
  }
  const platform::Changed removed = target.disk.removeFile(target.folder, temporaryName(target));
  if (!removed.done()) {
    return refused(
        ended(Outcome::Kind::kRestoredResultNotRemoved, path, temporaryPath, removed.reason));
  }
  return taken();
}

Taken take(Step step, State from, const Target& target) {
  const OwnResult* own = target.own;
  switch (step) {
    case Step::kNone:
    case Step::kRefuse:
    case Step::kCloseRecordingFirst:
      return taken();
    case Step::kRemoveScratch:
      return removeScratch(target);
    case Step::kRemoveTemporary:
      return removeTemporary(target);
    case Step::kRemoveBackupLink:
      return removeBackupLink(target);
    case Step::kRemoveSecondName:
      return removeSecondName(from, target);
    case Step::kCutMark:
      return cutMark(target);
    case Step::kNameBackup:
      return renameNoReplace(target, temporaryName(target), target.names.backup);
    case Step::kNameResult:
      return nameResult(target);
    case Step::kRemoveBackupClaim:
      return removeName(target, target.names.backup, target.names.backup);
    case Step::kRemoveTemporaryClaim:
      return removeName(target, temporaryName(target), temporaryName(target));
    case Step::kRemoveRecordingClaim:
      return removeName(target, recordingName(target), recordingName(target));
    case Step::kUnnameResult:
      return unnameResult(target);
    case Step::kNameOriginal:
      return renameNoReplace(target, target.names.backup, recordingName(target));
    case Step::kRemoveResult:
      return removeResult(target);
    case Step::kMarkResult:
      return markResult(target);
    case Step::kRemoveRecordingName:
      return removeRecordingName(target);
    case Step::kLinkBackup:
    case Step::kExchange:
    case Step::kRenameToBackup:
    case Step::kExchangeBack:
      // This run's own result's steps alone, never what another run left.
      if (own == nullptr) return refused(inputChanged(target));
      if (step == Step::kLinkBackup) return linkBackup(*own, target);
      if (step == Step::kExchange) return exchange(*own, target);
      if (step == Step::kRenameToBackup) return renameToBackup(*own, target);
      return exchangeBack(target);
  }
  return taken();
}

#ifndef NDEBUG
// Where each state places the run's own result (this run's, or the one an undo compared), by
// name: `no` where it cannot stand. Only a positive contradiction counts: a name that cannot be
// looked at, or that holds a third file, shows nothing (a hostile swap is the steps' own checks'
// to tell).
struct Placement {
  State state;
  bool resultAtRecording;
  bool resultAtTemporary;
  bool originalAtRecording;
};

constexpr Placement kPlacements[] = {
    {State::kWriting, false, true, true},
    {State::kAfterBackupLink, false, true, true},
    {State::kAfterExchange, true, false, false},
    {State::kResultMarked, true, false, false},
    {State::kInsideLastRename, true, true, false},
    {State::kAwaitingItsName, false, true, false},
    {State::kResultBesideOriginal, false, true, true},
};

void assertPlaced(State reached, const Target& target) {
  const platform::FileInfo* result = nullptr;
  platform::FileInfo own{};
  if (target.own != nullptr) {
    const platform::Described open = platform::describeOpenFile(target.own->temporary.fd());
    if (!open.found()) return;
    own = open.info;
    result = &own;
  } else if (target.undone != nullptr) {
    result = &target.undone->result;
  } else {
    return;
  }
  for (const Placement& placement : kPlacements) {
    if (placement.state != reached) continue;
    const bool misplaced =
        (!placement.resultAtRecording && standsAt(target, recordingName(target), *result)) ||
        (!placement.resultAtTemporary && standsAt(target, temporaryName(target), *result)) ||
        (target.own != nullptr && !placement.originalAtRecording &&
         standsAt(target, recordingName(target), target.own->original));
    assert(!misplaced && "a step left the names where its row does not say");
    (void)misplaced;
  }
}
#endif

}  // namespace

Applied apply(Step step, State from, const Target& target) {
  const Row* row = rowOf(from, step);
  if (row == nullptr) return {from, Outcome()};
  Taken done = take(step, from, target);
  if (done.how == Taken::How::kUnsupported) return {from, Outcome(), true};
  const State reached = done.how == Taken::How::kTaken  ? row->to
                        : done.how == Taken::How::kHalf ? row->half
                                                        : row->refused;
#ifndef NDEBUG
  // A removal this run's own temporary took closes it: nothing of it is left to look for.
  if (!(target.own != nullptr && step == Step::kRemoveTemporary)) assertPlaced(reached, target);
#endif
  return {reached, std::move(done.failure)};
}

}  // namespace korvane
