#include "convert/refusals.h"

namespace korvane {

Outcome namesRefused(const platform::Folder& folder, const Names& names, State state) {
  const std::string recording = folder.prefix + names.recording;
  switch (state) {
    case State::kLiveRun:
      return ended(Outcome::Kind::kBeingConverted, recording);
    case State::kForeign:
      return ended(Outcome::Kind::kTemporaryTaken, folder.prefix + names.temporary, recording);
    case State::kScratchInTheWay:
      return ended(Outcome::Kind::kTemporaryTaken, folder.prefix + names.scratch, recording);
    case State::kNameTooLong:
      return ended(Outcome::Kind::kTemporaryNameTooLong, folder.prefix + names.temporary,
                   recording);
    default:
      return Outcome();
  }
}

Outcome notOpened(const platform::Folder& folder, const Names& names,
                  const platform::Opened& opened) {
  const std::string recording = folder.prefix + names.recording;
  // Windows: a share mode that keeps this run out says only that another program holds it,
  // writing to it or reading it alone.
  if (opened.failure == platform::Failure::kInUse) {
    return ended(Outcome::Kind::kHeldOpen, recording);
  }
  if (opened.failure == platform::Failure::kMissing) {
    return ended(Outcome::Kind::kGoneMeanwhile, recording);
  }
  return ended(Outcome::Kind::kOpenFailed, recording, "", opened.reason);
}

Outcome heldElsewhere(const platform::Folder& folder, const Names& names, int fd) {
  const std::string recording = folder.prefix + names.recording;
  // A live run holds its input: no other run takes it for a killed run's leftover.
  if (platform::lockShared(fd) == platform::LockStatus::kHeldElsewhere) {
    if (platform::heldByAnotherRun(fd)) return ended(Outcome::Kind::kBeingConverted, recording);
    // Unmarked: another program's lock, or another run's let go between the two looks.
    if (platform::lockShared(fd) == platform::LockStatus::kHeldElsewhere) {
      return ended(Outcome::Kind::kLockedElsewhere, recording);
    }
  }
  if (!platform::noOtherWriter(fd)) return ended(Outcome::Kind::kStillWritten, recording);
  return Outcome();
}

}  // namespace korvane
