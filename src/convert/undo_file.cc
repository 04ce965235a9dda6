#include "convert/undo_file.h"

#include "convert/refusals.h"
#include "convert/result_check.h"
#include "in_place/apply.h"
#include "in_place/mark.h"
#include "in_place/names.h"
#include "in_place/observe.h"
#include "in_place/settle.h"
#include "platform/file_io.h"
#include "platform/names.h"
#include "platform/signals.h"

namespace korvane {

namespace {

// The last step back: the original is under the recording's name, and the marked result at the
// temporary name goes once it is found, again, to be exactly the original's conversion. `own`,
// where given, is the result this run marked and renamed itself: no other run's lock on it (a
// conversion that put it in place and has not yet closed it) makes it another run's.
Outcome removeResult(const platform::Folder& folder, const Names& names, Pipeline& pipeline,
                     platform::Disk& disk, const platform::FileInfo* own = nullptr,
                     platform::File* held = nullptr) {
  const std::string path = folder.prefix + names.recording;
  const std::string temporaryPath = folder.prefix + names.temporary;
  const platform::Opened original = platform::openRecording(folder, names.recording);
  if (!original.file.valid()) return notOpened(folder, names, original);
  platform::Opened result = platform::openInput(folder, names.temporary);
  if (!result.file.valid()) {
    // Nothing there: removed already, by another run that settled it.
    if (result.failure == platform::Failure::kMissing) {
      return ended(Outcome::Kind::kRestored, path, folder.prefix + names.backup);
    }
    return ended(Outcome::Kind::kOpenFailed, temporaryPath, "", result.reason);
  }
  const bool ours = own != nullptr && platform::sameFile(result.info, *own);
  if (!ours && platform::lockExclusive(result.file.get()) == platform::LockStatus::kHeldElsewhere) {
    return ended(Outcome::Kind::kBeingConverted, path);
  }
  uint64_t resultSize = 0;
  std::string unread;
  bool same = marksOriginal(result.file.get(), result.info, original.file.get(), original.info,
                            &resultSize, &unread);
  if (same) {
    const Outcome compared = compareWithConversion(
        {result.file.get(), resultSize, temporaryPath, original.file.get(), original.info, path},
        pipeline);
    same = compared.kind == Outcome::Kind::kMatchesBackup;
    if (compared.kind == Outcome::Kind::kReadFailed) unread = compared.reason;
  }
  // Kept where it could not be read again, too: it goes only once it is known to be the
  // conversion.
  if (!same) return ended(Outcome::Kind::kRestoredResultKept, path, temporaryPath, unread);
  const UndoneResult compared = {result.info};
  const Applied removed = apply(Step::kRemoveResult, State::kResultBesideOriginal,
                                Target::undoneResult(folder, names, compared, disk));
  // Let go only once it is gone: let go before, another run could take it for a killed run's
  // meanwhile. (On Windows its name goes as the last handle closes, which is now.)
  result.file.close();
  if (held != nullptr) held->close();
  if (removed.failure.ended()) return removed.failure;
  return ended(Outcome::Kind::kRestored, path, folder.prefix + names.backup);
}

// The undo's result held open from its mark to its removal with the lock a live run holds on its
// temporary: a run that meets it meanwhile (a conversion over the same pattern) leaves it to this
// one, instead of taking it for a killed run's, cutting its mark or removing it as an unfinished
// temporary. Shared where another run still holds it (a conversion that has just put it in place
// and not yet closed it): any lock of a run's tells the same.
platform::File holdResult(const platform::Folder& folder, const Names& names,
                          const platform::FileInfo& result) {
  platform::Opened held = platform::openInput(folder, names.recording);
  if (!held.file.valid() || !platform::sameFile(held.info, result)) return platform::File();
  if (platform::lockExclusive(held.file.get()) == platform::LockStatus::kHeldElsewhere) {
    platform::lockShared(held.file.get());
  }
  return std::move(held.file);
}

// The undo's own steps from its compared result (`result`) under the recording's name, marked
// already where `marked`: the table's steps back, one after the other, with no look between them
// (another run's lock on the result would stop it between its two renames), then the verified
// removal. A refused step is taken back forward, so the names stand as the undo found them.
Outcome takeBack(const platform::Folder& folder, const Names& names,
                 const platform::FileInfo& result, bool marked, Pipeline& pipeline,
                 platform::Disk& disk) {
  const UndoneResult undone = {result};
  const Target target = Target::undoneResult(folder, names, undone, disk);
  State state = marked ? State::kResultMarked : State::kClean;
  Direction direction = Direction::kBack;
  Outcome failure;
  platform::File held;
  if (marked) held = holdResult(folder, names, result);
  for (Step step = nextUndo(state, direction); step != Step::kNone && step != Step::kRemoveResult;
       step = nextUndo(state, direction)) {
    const Applied applied = apply(step, state, target);
    state = applied.reached;
    if (!applied.failure.ended()) {
      if (step == Step::kMarkResult) held = holdResult(folder, names, result);
      continue;
    }
    // Let go before the way forward: Windows lets no one write a file another handle reads, and
    // the mark is cut through the recording's name.
    held.close();
    // Where even the way forward again was refused, the names are in a state of the table: the
    // next run settles it.
    if (direction == Direction::kForward) break;
    failure = applied.failure;
    direction = Direction::kForward;
  }
  if (direction == Direction::kBack && state == State::kResultBesideOriginal) {
    return removeResult(folder, names, pipeline, disk, &result, &held);
  }
  if (state == State::kAwaitingItsName) failure.keptAs = folder.prefix + names.backup;
  return failure;
}

// Settles the names back by name alone, the recording closed, and finishes where the original
// came back.
Outcome settleBack(const platform::Folder& folder, const Names& names, Pipeline& pipeline,
                   ConversionEvents& events, platform::Disk& disk) {
  const Settled back = settle(folder, names, nullptr, events, Direction::kBack, disk);
  if (back.failure.ended()) return back.failure;
  if (!back.restored) {
    const Outcome refused = namesRefused(folder, names, back.state);
    if (refused.ended()) return refused;
    // The names could not all be read: the next run finds them as this one left them.
    if (!back.unread.empty()) {
      return ended(Outcome::Kind::kReadFailed, folder.prefix + names.recording, "", back.unread);
    }
    return ended(Outcome::Kind::kGoneMeanwhile, folder.prefix + names.recording);
  }
  return removeResult(folder, names, pipeline, disk);
}

}  // namespace

Outcome undoFile(const platform::Folder& folder, const std::string& inName, Pipeline& pipeline,
                 ConversionEvents& events, platform::Disk& disk) {
  const Names names = namesOf(inName);
  const std::string path = folder.prefix + inName;
  events.started(path, folder.prefix + names.temporary);
  if (platform::nameIsAltered(inName)) return ended(Outcome::Kind::kNameAltered, path);
  platform::Opened opened = platform::openRecording(folder, inName);
  // Or holding only the claim of a rename onto it (empty, where a kill kept its bytes out),
  // beside the result that awaits the name: that is the same state.
  const bool claimOnly = opened.file.valid() &&
                         (opened.info.size == 0 || isClaim(opened.file.get(), opened.info)) &&
                         observe(folder, names, nullptr).state == State::kClaimAtRecording;
  if (claimOnly || !opened.file.valid()) {
    if (!claimOnly && opened.failure != platform::Failure::kMissing) {
      return notOpened(folder, names, opened);
    }
    opened.file.close();
    // The name empty: a conversion or an undo killed between its two renames.
    platform::holdSignals();
    const Outcome back = settleBack(folder, names, pipeline, events, disk);
    platform::releaseSignals();
    return back;
  }
  const int fd = opened.file.get();
  Outcome outcome = heldElsewhere(folder, names, fd);
  if (outcome.ended()) return outcome;
  const OpenRecording recording = {fd, opened.info};
  const Settled settled = settle(folder, names, &recording, events, Direction::kBack, disk);
  if (settled.failure.ended()) return settled.failure;
  outcome = namesRefused(folder, names, settled.state);
  if (outcome.ended()) return outcome;
  // An interrupted undo's last step: the original is back, its result beside it.
  if (settled.state == State::kResultBesideOriginal) {
    opened.file.close();
    return removeResult(folder, names, pipeline, disk);
  }
  // Described again: settling may have cut a killed run's mark.
  const platform::Described now = platform::describeOpenFile(fd);
  if (!now.found()) return ended(Outcome::Kind::kReadFailed, path, "", now.reason);
  const ResultCheck checked = checkResult(folder, names, fd, now.info, pipeline, true);
  if (checked.outcome.kind != Outcome::Kind::kMatchesBackup) return checked.outcome;
  // Another name of the result is a file of its own to the user; the mark would change it too.
  if (now.info.links > 1) return ended(Outcome::Kind::kResultHasSecondName, path);
  opened.file.close();
  // Held from the mark to the removal: a signal between them would leave a state that only the
  // next run can finish.
  platform::holdSignals();
  outcome = takeBack(folder, names, now.info, checked.marked, pipeline, disk);
  platform::releaseSignals();
  return outcome;
}

}  // namespace korvane
