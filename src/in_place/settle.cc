#include "in_place/settle.h"

#include "in_place/mark.h"
#include "platform/file_io.h"

namespace korvane {

namespace {

// Each step removes a name or moves one, so a folder no other run touches is at rest within a
// few rounds; one that keeps changing is a live run's.
constexpr int kMostRounds = 8;

Outcome notRemoved(const platform::Folder& folder, const std::string& name,
                   const platform::Changed& removed) {
  return ended(Outcome::Kind::kLeftoverNotRemoved, folder.prefix + name, "", removed.reason);
}

// `told` is the name a refusal is told of: the backup link goes with the temporary.
Outcome removed(const platform::Folder& folder, const std::string& name, platform::Disk& disk,
                const std::string& told) {
  const platform::Changed removed = disk.removeFile(folder, name);
  return removed.done() ? Outcome() : notRemoved(folder, told, removed);
}

Outcome removeLeftover(const platform::Folder& folder, const std::string& name,
                       ConversionEvents& events, platform::Disk& disk) {
  const Outcome outcome = removed(folder, name, disk, name);
  if (!outcome.ended()) events.leftoverRemoved(folder.prefix + name);
  return outcome;
}

// The result under the recording's name loses the trailer that names the original at the backup
// name, checked again through a handle open for writing; nothing is cut where another run cut it
// meanwhile. The result takes the original's times (and on Windows its read-only attribute) as an
// uninterrupted run's does.
Outcome cutMark(const platform::Folder& folder, const Names& names, platform::Disk& disk) {
  const std::string path = folder.prefix + names.recording;
  platform::Opened result = platform::openForUpdate(folder, names.recording);
  if (!result.file.valid()) return ended(Outcome::Kind::kWriteFailed, path, "", result.reason);
  RecordingId id;
  Trailer trailer;
  const platform::Opened backup = platform::openInput(folder, names.backup);
  const bool marked = backup.file.valid() && identify(backup.file.get(), backup.info, id) &&
                      !platform::sameFile(result.info, backup.info) &&
                      readTrailer(result.file.get(), result.info.size, &id, trailer);
  if (marked) {
    const platform::Changed cut = disk.truncateFile(result.file.get(), trailer.resultSize);
    if (!cut.done()) return ended(Outcome::Kind::kWriteFailed, path, "", cut.reason);
    const platform::Done finished = platform::finishInPlace(result.file.get(), backup.info);
    if (!finished) return ended(Outcome::Kind::kWriteFailed, path, "", finished.reason);
  }
  const platform::Done closed = result.file.close();
  if (closed) return Outcome();
  return ended(Outcome::Kind::kWriteFailed, path, "", closed.reason);
}

// Renamed without replacing whatever stands at `to`: a claim of the name first where the file
// system cannot refuse otherwise.
Outcome renamed(const platform::Folder& folder, const std::string& from, const std::string& to,
                platform::Disk& disk) {
  const platform::Changed moved = disk.renameNoReplace(folder, from, to, claimBytes());
  if (moved.done()) return Outcome();
  return ended(Outcome::Kind::kRenameFailed, folder.prefix + from, folder.prefix + to,
               moved.reason);
}

}  // namespace

Outcome apply(Step step, const platform::Folder& folder, const Names& names,
              ConversionEvents& events, platform::Disk& disk) {
  switch (step) {
    case Step::kNone:
    case Step::kRefuse:
    case Step::kCloseRecordingFirst:
    case Step::kRemoveResult:
      return Outcome();
    case Step::kRemoveScratch:
      return removeLeftover(folder, names.scratch, events, disk);
    case Step::kRemoveTemporary:
      return removeLeftover(folder, names.temporary, events, disk);
    case Step::kRemoveBackupLink:
      // Told as the temporary's: the backup link goes with it.
      return removed(folder, names.backup, disk, names.temporary);
    case Step::kRemoveSecondName:
      return removed(folder, names.temporary, disk, names.temporary);
    case Step::kCutMark:
      return cutMark(folder, names, disk);
    case Step::kRemoveBackupClaim:
      return removed(folder, names.backup, disk, names.backup);
    case Step::kRemoveTemporaryClaim:
      return removed(folder, names.temporary, disk, names.temporary);
    case Step::kRemoveRecordingClaim:
      return removed(folder, names.recording, disk, names.recording);
    case Step::kNameResult:
      return renamed(folder, names.temporary, names.recording, disk);
    case Step::kNameBackup:
      return renamed(folder, names.temporary, names.backup, disk);
    case Step::kUnnameResult:
      return renamed(folder, names.recording, names.temporary, disk);
    case Step::kNameOriginal:
      return renamed(folder, names.backup, names.recording, disk);
    case Step::kLinkBackup:
    case Step::kExchange:
    case Step::kRenameToBackup:
    case Step::kRemoveRecordingName:
    case Step::kExchangeBack:
      // Only a run's own result takes these (applyOwn), never what another run left.
      break;
  }
  return Outcome();
}

Settled settle(const platform::Folder& folder, const Names& names, const OpenRecording* recording,
               ConversionEvents& events, Direction direction, platform::Disk& disk) {
  const Holding holding = recording != nullptr ? Holding::kRecordingOpen : Holding::kNothing;
  Settled settled;
  for (int round = 0; round < kMostRounds; ++round) {
    Step step;
    {
      // The lock the observation took is held while its step is taken, and let go before the
      // next look: Windows refuses a write through another handle to a range one handle locks.
      Observation seen = observe(folder, names, recording);
      settled.state = seen.state;
      settled.unread = std::move(seen.unread);
      settled.backupMissing = seen.backupMissing;
      step = next(seen.state, holding, direction);
      // The result's removal waits for its comparison with the original, the undo's own.
      if (step == Step::kNone || step == Step::kRefuse || step == Step::kCloseRecordingFirst ||
          step == Step::kRemoveResult) {
        return settled;
      }
      settled.failure = apply(step, folder, names, events, disk);
    }
    if (settled.failure.ended()) return settled;
    if (step == Step::kRemoveSecondName || step == Step::kCutMark) settled.finished = true;
    if (step == Step::kNameOriginal) settled.restored = true;
    // A result that was marked is at rest once its mark is cut.
    if (step == Step::kCutMark) {
      settled.state = State::kClean;
      return settled;
    }
  }
  settled.state = State::kLiveRun;
  return settled;
}

}  // namespace korvane
