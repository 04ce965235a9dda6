#include "in_place/observe.h"

#include <cstring>

#include "in_place/mark.h"
#include "platform/names.h"

namespace korvane {

namespace {

// Whether a live run holds the file open as `fd`.
bool liveRunHolds(int fd, Liveness liveness) {
  if (liveness == Liveness::kLookOnly) return platform::runHolds(fd);
  return platform::lockExclusive(fd) == platform::LockStatus::kHeldElsewhere;
}

// Each observation opens the backup name once and asks that one open every question of it, so
// that its answers are of one file, and no more calls are made than the names need.

// The recording at the backup name, open as `backup`, identified: the original that a killed
// run's mark names.
bool identifyBackup(const platform::Opened& backup, RecordingId& id,
                    std::string* whyUnread = nullptr) {
  if (!backup.file.valid()) return false;
  const platform::Done identified = identify(backup.file.get(), backup.info, id);
  if (!identified && whyUnread != nullptr) *whyUnread = identified.reason;
  return static_cast<bool>(identified);
}

// Whether the file open as `fd` (described by `info`) is a whole result whose trailer names the
// original at the backup name, open as `backup`.
bool isMarkedResult(const platform::Opened& backup, int fd, const platform::FileInfo& info,
                    std::string* whyUnread = nullptr) {
  return backup.file.valid() &&
         marksOriginal(fd, info, backup.file.get(), backup.info, nullptr, whyUnread);
}

// Whether the files open as `a` and `b` hold the same bytes: a second name that a copy of the
// folder (`cp -r`, rsync without -H, exFAT) turned into a file of its own is still a second copy
// of the same original, and may go as the link would have.
bool sameBytes(int a, const platform::FileInfo& aInfo, int b, const platform::FileInfo& bInfo) {
  if (aInfo.size != bInfo.size) return false;
  uint8_t aBytes[8192];
  uint8_t bBytes[8192];
  for (uint64_t offset = 0; offset < aInfo.size;) {
    const size_t got = platform::readAt(a, aBytes, sizeof aBytes, offset).bytes;
    if (got == 0 || platform::readAt(b, bBytes, got, offset).bytes != got ||
        std::memcmp(aBytes, bBytes, got) != 0) {
      return false;
    }
    offset += got;
  }
  return true;
}

// Whether the backup, open as `backup`, holds the same bytes as the file open as `fd`.
bool backupHoldsTheSame(const platform::Opened& backup, int fd, const platform::FileInfo& info) {
  return backup.file.valid() && sameBytes(backup.file.get(), backup.info, fd, info);
}

bool endsInMarkOf(int fd, const platform::FileInfo& info, const RecordingId& source) {
  Trailer trailer;
  return readTrailer(fd, info.size, &source, trailer);
}

// A name that could not be opened: nothing, a name too long, a live run's (Windows: it keeps
// its temporary open for writing, which shuts other openers out), or no run's (a link, a
// folder, a device, a file this user cannot read).
State unopened(platform::Failure failure) {
  switch (failure) {
    case platform::Failure::kMissing:
      return State::kClean;
    case platform::Failure::kNameTooLong:
      return State::kNameTooLong;
    case platform::Failure::kInUse:
      return State::kLiveRun;
    default:
      return State::kForeign;
  }
}

// What stands at the temporary name, open as `fd` and described by `found`, beside `recording`.
State atTemporaryName(const platform::Folder& folder, const Names& names,
                      const OpenRecording& recording, const platform::Opened& backup, int fd,
                      const platform::FileInfo& found, bool scratchTooLong, Liveness liveness) {
  // The one open answers, unless it could not be made of a file that stands there (one this
  // user cannot read).
  platform::FileInfo atBackup = backup.info;
  const bool haveBackup =
      backup.file.valid() || (backup.failure != platform::Failure::kMissing &&
                              platform::describeName(folder, names.backup, atBackup));
  if (platform::sameFile(found, recording.info)) {
    // The original under all three names: another run's exchange, seen by a run that opened
    // the original just before it. Only that live run may take the next step.
    if (haveBackup && platform::sameFile(atBackup, recording.info)) return State::kLiveRun;
    // With one name only, the temporary name is the recording's own, in another letter case on
    // a file system that ignores case (FAT on Linux).
    if (!haveBackup || found.links < 2) return State::kForeign;
    // Only a result that still names the original at the backup name: a user's link of a
    // recording, converted or not, beside any backup is no kill's. The caller's own lock on the
    // result shows that no live run holds it.
    if (!isMarkedResult(backup, recording.fd, recording.info)) return State::kForeign;
    return State::kInsideLastRename;
  }
  // A live run holds the lock on its temporary, and on its input, which the exchange moves to
  // the temporary name. Where there are no locks (NFS without its lock service), a live run
  // cannot be told from a killed one: the leftover is taken for a killed run's, or it would be
  // refused for ever. Two runs at once on one such folder then lose nothing either: a run whose
  // temporary was removed under it finds its name no longer naming its file and gives up.
  if (liveRunHolds(fd, liveness)) return State::kLiveRun;
  platform::FileInfo named;
  if (!platform::describeName(folder, names.temporary, named) ||
      !platform::sameFile(named, found)) {
    return State::kLiveRun;
  }
  // Where there is no scratch name, the temporary is made in place, empty at first: a kill
  // before its mark leaves that, which holds nothing.
  if (scratchTooLong && found.size == 0) return State::kWriting;
  // Only where the recording is that result: another recording of the same stem ("a.mp3"
  // beside "a.wav") is not.
  if (haveBackup &&
      (platform::sameFile(atBackup, found) || backupHoldsTheSame(backup, fd, found))) {
    RecordingId original;
    if (!identify(fd, found, original) || !endsInMarkOf(recording.fd, recording.info, original)) {
      return State::kForeign;
    }
    return State::kAfterExchange;
  }
  // The result under the recording's name whose mark names what stands here: the original,
  // whose second name at the backup name a copy could not make.
  RecordingId atTemporary;
  Trailer trailer;
  if (!haveBackup && identify(fd, found, atTemporary) &&
      readTrailer(recording.fd, recording.info.size, &atTemporary, trailer)) {
    return State::kOriginalAtTemporary;
  }
  // Only the mark naming this recording makes it a killed run's: at its start while it is
  // written, at its end once whole. An empty file, a PCM wave, anything else is someone's.
  RecordingId id;
  if (!identify(recording.fd, recording.info, id)) return State::kForeign;
  if (!markedAt(fd, 0, id) && !endsInMarkOf(fd, found, id)) {
    // Or, while it is still written, the original now at the backup name: a run that named its
    // temporary just after another run had converted the recording, and was killed.
    RecordingId original;
    if (!haveBackup || !identifyBackup(backup, original) || !markedAt(fd, 0, original)) {
      return State::kForeign;
    }
  }
  const bool backupLinked =
      haveBackup && (platform::sameFile(atBackup, recording.info) ||
                     backupHoldsTheSame(backup, recording.fd, recording.info));
  if (backupLinked) return State::kAfterBackupLink;
  // Whole, beside its original and no backup: what an undo leaves just before its last step.
  if (!haveBackup && endsInMarkOf(fd, found, id)) return State::kResultBesideOriginal;
  return State::kWriting;
}

// A claim that a run made at one of the names, open as `fd`: a live run's while its maker holds
// its lock, a killed run's otherwise, which holds nothing and may go.
State claimed(int fd, State left, Liveness liveness) {
  return liveRunHolds(fd, liveness) ? State::kLiveRun : left;
}

// Whether the temporary name, open as `temporary`, holds a temporary marked with the open
// recording, being written or whole.
bool temporaryMarksRecording(const platform::Opened& temporary, const OpenRecording& recording) {
  RecordingId id;
  return temporary.file.valid() && identify(recording.fd, recording.info, id) &&
         (markedAt(temporary.file.get(), 0, id) ||
          endsInMarkOf(temporary.file.get(), temporary.info, id));
}

// What stands at the scratch name, open as `fd`: a run makes it empty, then writes the mark
// naming the recording at its start before it names it as the temporary. Anything else there,
// however much it looks like Korvane's, is someone's.
State atScratchName(const OpenRecording& recording, int fd, const platform::FileInfo& found,
                    Liveness liveness) {
  if (liveRunHolds(fd, liveness)) return State::kLiveRun;
  if (found.size == 0) return State::kScratchLeft;
  RecordingId id;
  if (identify(recording.fd, recording.info, id) && markedAt(fd, 0, id)) {
    return State::kScratchLeft;
  }
  return State::kScratchInTheWay;
}

bool isLeftOver(State state) {
  return state == State::kWriting || state == State::kResultBesideOriginal ||
         state == State::kAfterBackupLink || state == State::kAfterExchange ||
         state == State::kInsideLastRename || state == State::kOriginalAtTemporary;
}

Observation withOpenRecording(const platform::Folder& folder, const Names& names,
                              const OpenRecording& recording, Liveness liveness) {
  Observation seen;
  // No run makes anything at such names; the input check refuses the recording.
  if (names.backupIsRecording || names.temporaryIsRecording) return seen;
  platform::Opened backup = platform::openInput(folder, names.backup);
  seen.backupFree = backup.failure == platform::Failure::kMissing ||
                    (backup.file.valid() && platform::sameFile(backup.info, recording.info));
  bool scratchTooLong = false;
  if (!names.scratch.empty()) {
    platform::Opened scratch = platform::openInput(folder, names.scratch);
    scratchTooLong = scratch.failure == platform::Failure::kNameTooLong;
    if (scratch.file.valid()) {
      seen.state = atScratchName(recording, scratch.file.get(), scratch.info, liveness);
      // A run claims the temporary name before it renames its scratch onto it; a kill before
      // the claim's first bytes leaves it empty there, beside the scratch.
      platform::Opened temporary = platform::openInput(folder, names.temporary);
      if (seen.state == State::kScratchLeft && scratch.info.size > 0 && temporary.file.valid() &&
          temporary.info.size == 0) {
        seen.state = claimed(temporary.file.get(), State::kClaimAtTemporary, liveness);
        seen.held = std::move(temporary.file);
        return seen;
      }
      seen.held = std::move(scratch.file);
      return seen;
    }
    // A folder, a FIFO, a link, a file this user cannot read: no run made it, and while it
    // stands there no run can make its temporary.
    if (scratch.failure != platform::Failure::kMissing &&
        scratch.failure != platform::Failure::kNameTooLong) {
      seen.state = State::kScratchInTheWay;
      return seen;
    }
  }
  platform::Opened temporary = platform::openInput(folder, names.temporary);
  // Empty, it is a claim whose first bytes a kill kept out, where the temporary beside it is
  // this recording's.
  if (backup.file.valid() &&
      (isClaim(backup.file.get(), backup.info) ||
       (backup.info.size == 0 && temporaryMarksRecording(temporary, recording)))) {
    seen.state = claimed(backup.file.get(), State::kClaimAtBackup, liveness);
    seen.held = std::move(backup.file);
    return seen;
  }
  // Empty beside a result still marked, it is the claim of an undo's first rename, whose bytes
  // a kill kept out.
  if (temporary.file.valid() && (isClaim(temporary.file.get(), temporary.info) ||
                                 (temporary.info.size == 0 && !names.recordingLooksTemporary &&
                                  isMarkedResult(backup, recording.fd, recording.info)))) {
    seen.state = claimed(temporary.file.get(), State::kClaimAtTemporary, liveness);
    seen.held = std::move(temporary.file);
    return seen;
  }
  const State atTemporary =
      temporary.file.valid()
          ? atTemporaryName(folder, names, recording, backup, temporary.file.get(), temporary.info,
                            scratchTooLong, liveness)
          : unopened(temporary.failure);
  if (isLeftOver(atTemporary)) {
    seen.state = atTemporary;
    seen.held = std::move(temporary.file);
    return seen;
  }
  // The shared lock on the recording shows that no live run is about to cut the mark itself.
  // Without a backup, no mark can name one.
  if (!names.recordingLooksTemporary && isMarkedResult(backup, recording.fd, recording.info)) {
    seen.state = State::kResultMarked;
    return seen;
  }
  seen.state = atTemporary;
  return seen;
}

// Where no run holds the recording: its name empty beside a result awaiting it, or a result
// still marked.
Observation byName(const platform::Folder& folder, const Names& names, Liveness liveness) {
  Observation seen;
  platform::Opened recording = platform::openInput(folder, names.recording);
  if (recording.file.valid() && isClaim(recording.file.get(), recording.info)) {
    seen.state = claimed(recording.file.get(), State::kClaimAtRecording, liveness);
    seen.held = std::move(recording.file);
    return seen;
  }
  // Empty, it may be a claim whose first bytes a kill kept out: so it is where a result awaits
  // this very name.
  const bool emptyName = recording.file.valid() && recording.info.size == 0;
  if (recording.file.valid() && !emptyName) {
    if (isMarkedResult(platform::openInput(folder, names.backup), recording.file.get(),
                       recording.info, &seen.unread)) {
      seen.state = State::kResultMarked;
    }
    return seen;
  }
  if (!emptyName && (recording.failure != platform::Failure::kMissing ||
                     platform::pathExists(folder, names.recording))) {
    return seen;
  }
  platform::Opened opened = platform::openInput(folder, names.temporary);
  if (!opened.file.valid()) return seen;
  const platform::File& temporary = opened.file;
  const platform::FileInfo& found = opened.info;
  // A result that names this recording, whose backup holds the very original the mark names;
  // no live run between its two renames holding it.
  Trailer trailer;
  RecordingId id;
  if (!readTrailer(temporary.get(), found.size, nullptr, trailer, &seen.unread) ||
      trailer.name != names.recording ||
      !identifyBackup(platform::openInput(folder, names.backup), id, &seen.unread) ||
      !readTrailer(temporary.get(), found.size, &id, trailer, &seen.unread)) {
    return seen;
  }
  if (emptyName) {
    seen.state = claimed(recording.file.get(), State::kClaimAtRecording, liveness);
    seen.held = std::move(recording.file);
    return seen;
  }
  seen.state = liveRunHolds(temporary.get(), liveness) ? State::kLiveRun : State::kAwaitingItsName;
  seen.held = std::move(opened.file);
  return seen;
}

}  // namespace

bool marksOriginal(int fd, const platform::FileInfo& info, int originalFd,
                   const platform::FileInfo& original, uint64_t* resultSize,
                   std::string* whyUnread) {
  RecordingId id;
  const platform::Done identified = identify(originalFd, original, id);
  if (!identified) {
    if (whyUnread != nullptr) *whyUnread = identified.reason;
    return false;
  }
  Trailer trailer;
  if (platform::sameFile(info, original) || !readTrailer(fd, info.size, &id, trailer, whyUnread)) {
    return false;
  }
  if (resultSize != nullptr) *resultSize = trailer.resultSize;
  return true;
}

Observation observe(const platform::Folder& folder, const Names& names,
                    const OpenRecording* recording, Liveness liveness) {
  return recording != nullptr ? withOpenRecording(folder, names, *recording, liveness)
                              : byName(folder, names, liveness);
}

std::string nameInTrailer(const platform::Folder& folder, const std::string& temporaryName) {
  const platform::Opened file = platform::openInput(folder, temporaryName);
  Trailer trailer;
  if (!file.file.valid() || !readTrailer(file.file.get(), file.info.size, nullptr, trailer) ||
      !platform::isBareName(trailer.name)) {
    return "";
  }
  return trailer.name;
}

}  // namespace korvane
