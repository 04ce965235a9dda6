#include "in_place/place_result.h"

#include "platform/signals.h"

namespace korvane {

namespace {

// Before the run's own link, which changes the recording's change time too: another process
// replaced, grew or rewrote the input while it was decoded (even with its modification time put
// back), or the temporary's name no longer names what this run wrote.
Outcome changedWhileDecoded(const OwnResult& own) {
  if (platform::samenessAt(own.folder, own.names.recording, own.original) !=
      platform::Sameness::kUntouched) {
    return ended(Outcome::Kind::kChangedMeanwhile, own.folder.prefix + own.names.recording);
  }
  if (own.temporary.atItsName()) return Outcome();
  const std::string temporaryPath = own.folder.prefix + own.temporary.name();
  const std::string recordingPath = own.folder.prefix + own.names.recording;
  std::string reason;
  if (own.temporary.whereIs(own.temporary.name(), &reason) == Temporary::Place::kUnknown) {
    return ended(Outcome::Kind::kRenameFailed, temporaryPath, recordingPath, reason);
  }
  return ended(Outcome::Kind::kTemporaryReplaced, temporaryPath, recordingPath);
}

// Whether the run's steps left the recording's name to the original, as far as they moved it.
bool originalAtItsName(State state) {
  return state == State::kClean || state == State::kWriting ||
         state == State::kResultBesideOriginal || state == State::kAfterBackupLink;
}

// Takes the table's steps from the written temporary: on until the result is in place, or,
// from the first refusal or change, back until nothing of this run is left. A step back that is
// refused leaves the names as a kill there would: the next run settles them.
Outcome takeSteps(const OwnResult& own) {
  Outcome failure = changedWhileDecoded(own);
  Direction direction = failure.ended() ? Direction::kBack : Direction::kForward;
  Order order = Order::kLinkAndExchange;
  State state = State::kWriting;
  bool stoppedOnTheWayBack = false;
  const Target target = Target::ownResult(own);
  for (Step step = nextOwn(state, direction, order); step != Step::kNone;
       step = nextOwn(state, direction, order)) {
    const Applied applied = apply(step, state, target);
    if (applied.unsupported) {
      order = Order::kRenameInTurn;
      continue;
    }
    state = applied.reached;
    if (!applied.failure.ended()) continue;
    if (direction == Direction::kBack) {
      stoppedOnTheWayBack = true;
      break;
    }
    failure = applied.failure;
    direction = Direction::kBack;
  }
  if (direction == Direction::kForward) {
    platform::finishInPlace(own.temporary.fd(), own.original);
    own.temporary.release();
    return Outcome();
  }
  // Left as a kill there would leave it: the marked temporary is what tells the next run which
  // state it is in (a backup link, a result awaiting its name), so it stays.
  if (stoppedOnTheWayBack) {
    own.temporary.release();
  } else {
    own.temporary.discard();
  }
  if (!originalAtItsName(state)) failure.keptAs = own.folder.prefix + own.names.backup;
  return failure;
}

}  // namespace

Outcome placeResult(const platform::Folder& folder, const Names& names, Temporary& temporary,
                    const platform::FileInfo& original, const ContentCheck& content,
                    platform::Disk& disk) {
  const OwnResult own = {folder, names, temporary, original, content, disk};
  // A signal between the steps would leave a state that only the next run can finish.
  platform::holdSignals();
  const Outcome outcome = takeSteps(own);
  platform::releaseSignals();
  return outcome;
}

}  // namespace korvane
