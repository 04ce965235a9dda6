#include "wave/leftover.h"

#include <cstdint>

#include "platform/names.h"
#include "platform/rename.h"
#include "wave/backup_name.h"
#include "wave/temporary.h"
#include "wave/wave_header.h"

namespace korvane {

namespace {

bool markedAt(int fd, uint64_t offset, const RecordingId& source) {
  uint8_t mark[kMarkBytes];
  return platform::readAt(fd, mark, sizeof mark, offset) == static_cast<long>(sizeof mark) &&
         isMarkOf(mark, source);
}

// What a whole result carries after its data until it is under the recording's name and the
// run cuts it off: the recording's name, then the mark naming the recording.
struct Trailer {
  uint64_t resultSize;
  std::string name;
};

// Reads the trailer of the file open as `fd`, of `size` bytes, whose mark names `source` (or
// any recording, where it is null), after a whole result; false where there is none.
bool readTrailer(int fd, uint64_t size, const RecordingId* source, Trailer& trailer) {
  uint8_t mark[kMarkBytes];
  if (size < kPcmHeaderBytes + kMarkBytes ||
      platform::readAt(fd, mark, sizeof mark, size - kMarkBytes) != static_cast<long>(kMarkBytes) ||
      !(source != nullptr ? isMarkOf(mark, *source) : isMark(mark))) {
    return false;
  }
  const uint16_t length = markedNameLength(mark);
  if (size - kMarkBytes < kPcmHeaderBytes + length) return false;
  const uint64_t resultSize = size - kMarkBytes - length;
  std::string name(length, '\0');
  uint8_t header[kPcmHeaderBytes];
  if (platform::readAt(fd, name.data(), length, resultSize) != static_cast<long>(length) ||
      platform::readAt(fd, header, sizeof header, 0) != static_cast<long>(sizeof header) ||
      !isWholePcmResult(header, resultSize)) {
    return false;
  }
  trailer = {resultSize, name};
  return true;
}

bool endsInMarkOf(int fd, const platform::FileInfo& found, const RecordingId& source) {
  Trailer trailer;
  return readTrailer(fd, found.size, &source, trailer);
}

Leftover removed(const platform::Folder& folder, const std::string& name, Leftover done) {
  return platform::removeFile(folder, name) ? done : Leftover::kNotRemoved;
}

// The recording now at `backup`, identified: the original that a killed run's result names.
bool identifyBackup(const platform::Folder& folder, const std::string& backup,
                    platform::FileInfo& original, RecordingId& id) {
  const platform::FileHandle file(platform::openInput(folder, backup, original));
  return file.valid() && identify(file.get(), original, id);
}

// The trailer of `input`, open as `fd`, whose mark names the original now at `backup`: a result
// under the recording's name that a kill kept from cutting it off.
bool resultTrailer(int fd, const platform::FileInfo& input, const platform::Folder& folder,
                   const std::string& backup, Trailer& trailer, platform::FileInfo& original) {
  RecordingId id;
  return identifyBackup(folder, backup, original, id) && !platform::sameFile(input, original) &&
         readTrailer(fd, input.size, &id, trailer);
}

// Recognises what stands at the temporary name, open as `fd` and described by `found`, beside
// the recording `input` open as `inputFd`. Changes nothing; the lock it takes to tell a live run
// from a killed one goes with `fd`.
TemporaryState recognise(const platform::Folder& folder, const std::string& temporaryName,
                         const std::string& backup, const platform::FileInfo& input, int inputFd,
                         int fd, const platform::FileInfo& found) {
  platform::FileInfo atBackup;
  const bool haveBackup = platform::describeName(folder, backup, atBackup);
  if (platform::sameFile(found, input)) {
    // The original under all three names: another run's exchange, seen by a run that opened
    // the original just before it. Only that live run may take the next step.
    if (haveBackup && platform::sameFile(atBackup, input)) return TemporaryState::kLiveRun;
    // With one name only, the temporary name is the recording's own, in another letter case on
    // a file system that ignores case (FAT on Linux).
    if (!haveBackup || found.links < 2) return TemporaryState::kNotOurs;
    // Only a result that still names the original at the backup name: a user's link of a
    // recording, converted or not, beside any backup is no kill's. The caller's own lock on the
    // result shows that no live run holds it.
    Trailer trailer;
    platform::FileInfo original;
    if (!resultTrailer(inputFd, input, folder, backup, trailer, original)) {
      return TemporaryState::kNotOurs;
    }
    return TemporaryState::kInsideLastRename;
  }
  // A live run holds the lock on its temporary, and on its input, which the exchange moves to
  // the temporary name. Where there are no locks (NFS without its lock service), a live run
  // cannot be told from a killed one: the leftover is taken for a killed run's, or it would be
  // refused for ever. Two runs at once on one such folder then lose nothing either: a run whose
  // temporary was removed under it finds its name no longer naming its file and gives up.
  if (platform::lockExclusive(fd) == platform::LockStatus::kHeldElsewhere) {
    return TemporaryState::kLiveRun;
  }
  platform::FileInfo named;
  if (!platform::describeName(folder, temporaryName, named) || !platform::sameFile(named, found)) {
    return TemporaryState::kLiveRun;
  }
  // Only where the recording is that result: another recording of the same stem ("a.mp3"
  // beside "a.wav") is not.
  if (haveBackup && platform::sameFile(atBackup, found)) {
    RecordingId original;
    if (!identify(fd, found, original) || !endsInMarkOf(inputFd, input, original)) {
      return TemporaryState::kNotOurs;
    }
    return TemporaryState::kAfterExchange;
  }
  // Only the mark naming this recording makes it a killed run's: at its start while it is
  // written, at its end once whole. An empty file, a PCM wave, anything else is someone's.
  RecordingId recording;
  if (!identify(inputFd, input, recording)) return TemporaryState::kNotOurs;
  if (!markedAt(fd, 0, recording) && !endsInMarkOf(fd, found, recording)) {
    // Or, while it is still written, the original now at the backup name: a run that named its
    // temporary just after another run had converted the recording, and was killed.
    platform::FileInfo backupInfo;
    RecordingId original;
    if (!haveBackup || !identifyBackup(folder, backup, backupInfo, original) ||
        !markedAt(fd, 0, original)) {
      return TemporaryState::kNotOurs;
    }
  }
  return haveBackup && platform::sameFile(atBackup, input) ? TemporaryState::kAfterBackupLink
                                                           : TemporaryState::kWriting;
}

// The state of a temporary name that could not be opened.
TemporaryState unopened() {
  if (platform::lastWasMissing()) return TemporaryState::kEmpty;
  if (platform::lastWasNameTooLong()) return TemporaryState::kNameTooLong;
  // Windows: a live run keeps its temporary open for writing, which shuts other openers out.
  // Anything else (a link, a folder, a device, a file this user cannot read): no run made it.
  return platform::lastWasInUse() ? TemporaryState::kLiveRun : TemporaryState::kNotOurs;
}

// Does what `state` asks of a recording's run, with the temporary still open and locked.
Leftover settle(TemporaryState state, const platform::Folder& folder,
                const std::string& temporaryName, const std::string& backup) {
  switch (state) {
    case TemporaryState::kEmpty:
      return Leftover::kNone;
    case TemporaryState::kLiveRun:
      return Leftover::kBusy;
    case TemporaryState::kNotOurs:
      return Leftover::kNotOurs;
    case TemporaryState::kNameTooLong:
      return Leftover::kNameTooLong;
    case TemporaryState::kWriting:
      return removed(folder, temporaryName, Leftover::kCleared);
    case TemporaryState::kAfterBackupLink:
      // The backup is a second name of the recording itself, which goes with the temporary.
      if (!platform::removeFile(folder, backup)) return Leftover::kNotRemoved;
      return removed(folder, temporaryName, Leftover::kCleared);
    case TemporaryState::kAfterExchange:
    case TemporaryState::kInsideLastRename:
      return removed(folder, temporaryName, Leftover::kFinished);
  }
  return Leftover::kNotOurs;
}

}  // namespace

bool endsInResultMark(int fd, const platform::FileInfo& input, const platform::Folder& folder,
                      const std::string& backup) {
  Trailer trailer;
  platform::FileInfo original;
  return resultTrailer(fd, input, folder, backup, trailer, original);
}

bool trimResultMark(const platform::Folder& folder, const std::string& name,
                    const platform::FileInfo& input, const std::string& backup) {
  platform::FileInfo found;
  platform::FileHandle file(platform::openForUpdate(folder, name, found));
  if (!file.valid()) return false;
  // Another run may have cut it meanwhile: then there is nothing left to do.
  Trailer trailer;
  platform::FileInfo original;
  const bool marked = resultTrailer(file.get(), found, folder, backup, trailer, original);
  // The result takes the original's times (and on Windows its read-only attribute) as an
  // uninterrupted run's does.
  const bool trimmed = platform::sameFile(found, input) &&
                       (!marked || (platform::truncateFile(file.get(), trailer.resultSize) &&
                                    platform::finishInPlace(file.get(), original)));
  return file.close() && trimmed;
}

bool resultAwaitingItsName(const platform::Folder& folder, const std::string& temporaryName,
                           std::string& recordingName) {
  platform::FileInfo found;
  const platform::FileHandle file(platform::openInput(folder, temporaryName, found));
  if (!file.valid()) return false;
  const int fd = file.get();
  Trailer trailer;
  platform::FileInfo original;
  RecordingId id;
  // A result that names its recording, whose name is empty and whose backup holds the very
  // original the mark names; no live run between its two renames holding it.
  // A name from a file is obeyed only as a bare name of this folder: a crafted trailer naming
  // "sub/x" or a link's target must never move a file out of it.
  const bool waiting = readTrailer(fd, found.size, nullptr, trailer) &&
                       platform::isBareName(trailer.name) &&
                       !platform::pathExists(folder, trailer.name) &&
                       identifyBackup(folder, backupName(trailer.name), original, id) &&
                       readTrailer(fd, found.size, &id, trailer) &&
                       platform::lockExclusive(fd) != platform::LockStatus::kHeldElsewhere;
  if (waiting) recordingName = trailer.name;
  return waiting;
}

Outcome putResultUnderItsName(const platform::Folder& folder, const std::string& temporaryName,
                              const std::string& recordingName) {
  platform::FileInfo placed;
  const std::string backup = backupName(recordingName);
  if (platform::renameNoReplace(folder, temporaryName, recordingName) ==
          platform::MoveStatus::kDone &&
      platform::describeName(folder, recordingName, placed) &&
      trimResultMark(folder, recordingName, placed, backup)) {
    return ended(Outcome::Kind::kLeftoverFinished, folder.prefix + recordingName, 0,
                 folder.prefix + backup);
  }
  return ended(Outcome::Kind::kRenameFailed, folder.prefix + temporaryName, -4,
               folder.prefix + recordingName, platform::lastFailure());
}

TemporaryState recogniseTemporary(const platform::Folder& folder, const std::string& temporaryName,
                                  const std::string& backup, const platform::FileInfo& input,
                                  int inputFd) {
  platform::FileInfo found;
  const platform::FileHandle temporary(platform::openInput(folder, temporaryName, found));
  if (!temporary.valid()) return unopened();
  return recognise(folder, temporaryName, backup, input, inputFd, temporary.get(), found);
}

Leftover clearScratch(const platform::Folder& folder, const std::string& temporaryName) {
  const std::string scratch = platform::scratchName(temporaryName);
  if (scratch.empty()) return Leftover::kNone;
  platform::FileInfo found;
  const platform::FileHandle file(platform::openInput(folder, scratch, found));
  if (!file.valid()) {
    return platform::lastWasMissing() || platform::lastWasNameTooLong() ? Leftover::kNone
                                                                        : Leftover::kNotOurs;
  }
  if (platform::lockExclusive(file.get()) == platform::LockStatus::kHeldElsewhere) {
    return Leftover::kBusy;
  }
  return removed(folder, scratch, Leftover::kCleared);
}

Leftover clearLeftover(const platform::Folder& folder, const std::string& temporaryName,
                       const std::string& backup, const platform::FileInfo& input, int inputFd) {
  platform::FileInfo found;
  // Held open, and locked, until the state recognised is settled.
  const platform::FileHandle temporary(platform::openInput(folder, temporaryName, found));
  if (!temporary.valid()) return settle(unopened(), folder, temporaryName, backup);
  return settle(recognise(folder, temporaryName, backup, input, inputFd, temporary.get(), found),
                folder, temporaryName, backup);
}

}  // namespace korvane
