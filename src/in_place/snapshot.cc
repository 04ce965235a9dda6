#include "in_place/snapshot.h"

#include <cstring>

namespace korvane {

namespace {

bool isOpen(const NameSeen& seen) {
  return seen.open;
}

NameSeen openName(const platform::Folder& folder, const std::string& name) {
  NameSeen seen;
  seen.opened = platform::openInput(folder, name);
  seen.info = seen.opened.info;
  seen.open = seen.opened.file.valid();
  seen.stands = seen.open;
  return seen;
}

// Its first bytes: a mark there, or a claim. Where only a claim could stand there (a file
// whose first bytes no state turns on), only a file of a claim's size is read.
void readStart(NameSeen& seen, int fd) {
  const platform::Read got = platform::readAt(fd, seen.start, kMarkBytes, 0);
  if (!got) seen.unread = got.reason;
  seen.startRead = got.bytes == kMarkBytes;
  seen.claim = seen.startRead && isClaim(seen.start, seen.info.size);
}

void readClaim(NameSeen& seen) {
  if (isOpen(seen) && seen.info.size == kMarkBytes) readStart(seen, seen.opened.file.get());
}

void readTrailerOf(NameSeen& seen, int fd) {
  seen.whole = readAnyTrailer(fd, seen.info.size, seen.trailer, seen.end, &seen.unread);
}

void identifyAs(NameSeen& seen, int fd) {
  const platform::Done identified = identify(fd, seen.info, seen.id);
  seen.identified = static_cast<bool>(identified);
  if (!identified) seen.unread = identified.reason;
}

void askLife(NameSeen& seen, Liveness liveness) {
  const int fd = seen.opened.file.get();
  const bool held = liveness == Liveness::kLookOnly
                        ? platform::runHolds(fd)
                        : platform::lockExclusive(fd) == platform::LockStatus::kHeldElsewhere;
  seen.life = held ? Life::kHeldElsewhere : Life::kFree;
}

// Whether the files open as `a` and `b` hold the same bytes: a second name that a copy of the
// folder (`cp -r`, rsync without -H, exFAT) turned into a file of its own is still a second copy
// of the same original.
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

// Beside the recording the run holds. Every state there turns on the temporary, the scratch
// file or the backup: where none of them stands, three failed opens are the whole look.
void lookBeside(const platform::Folder& folder, const OpenRecording& open, Liveness liveness,
                Snapshot& seen) {
  NameSeen& recording = seen.recording;
  NameSeen& backup = seen.backup;
  NameSeen& temporary = seen.temporary;
  NameSeen& scratch = seen.scratch;
  recording.info = open.info;
  recording.stands = true;
  // The names in the reverse of the order a live run makes them (its scratch file, its
  // temporary, then the backup), so that a step it takes while they are looked at shows as
  // that run's, never as half of its names.
  if (seen.scratchNamed) {
    scratch = openName(folder, seen.names.scratch);
    if (isOpen(scratch)) {
      askLife(scratch, liveness);
      readStart(scratch, scratch.opened.file.get());
    }
  }
  temporary = openName(folder, seen.names.temporary);
  const bool temporaryIsRecording =
      isOpen(temporary) && platform::sameFile(temporary.info, recording.info);
  if (isOpen(temporary)) {
    const int fd = temporary.opened.file.get();
    readStart(temporary, fd);
    readTrailerOf(temporary, fd);
    if (!temporaryIsRecording) identifyAs(temporary, fd);
    // Taken before the name is described again: a name that changed meanwhile is a live run's.
    if (!temporaryIsRecording || temporary.info.size == 0 || temporary.claim) {
      askLife(temporary, liveness);
    }
    if (!temporaryIsRecording) {
      platform::FileInfo named;
      temporary.stillNamed = platform::describeName(folder, seen.names.temporary, named) &&
                             platform::sameFile(named, temporary.info);
    }
  }
  backup = openName(folder, seen.names.backup);
  // One this user cannot read still stands there.
  if (!isOpen(backup) && backup.opened.failure != platform::Failure::kMissing) {
    backup.stands = platform::describeName(folder, seen.names.backup, backup.info);
  }
  // The recording's own marks: what the files beside it are compared with.
  if (isOpen(scratch) || isOpen(temporary)) identifyAs(recording, open.fd);
  if (isOpen(backup) || isOpen(temporary)) readTrailerOf(recording, open.fd);
  if (isOpen(backup)) {
    readClaim(backup);
    if (backup.claim || backup.info.size == 0) askLife(backup, liveness);
    if (recording.whole || isOpen(temporary)) identifyAs(backup, backup.opened.file.get());
  }
  if (isOpen(backup) && isOpen(temporary)) {
    const int fd = backup.opened.file.get();
    seen.backupSameBytesAsTemporary =
        !platform::sameFile(backup.info, temporary.info) &&
        sameBytes(fd, backup.info, temporary.opened.file.get(), temporary.info);
    seen.backupSameBytesAsRecording = !platform::sameFile(backup.info, recording.info) &&
                                      sameBytes(fd, backup.info, open.fd, recording.info);
  }
}

// Where no run holds the recording: its claim, a result still marked under its name, or its
// name empty beside a result awaiting it.
void lookByName(const platform::Folder& folder, Liveness liveness, Snapshot& seen) {
  NameSeen& recording = seen.recording;
  NameSeen& backup = seen.backup;
  NameSeen& temporary = seen.temporary;
  recording = openName(folder, seen.names.recording);
  readClaim(recording);
  if (recording.claim) {
    askLife(recording, liveness);
    return;
  }
  const bool emptyName = isOpen(recording) && recording.info.size == 0;
  if (isOpen(recording) && !emptyName) {
    readTrailerOf(recording, recording.opened.file.get());
    if (recording.whole) {
      backup = openName(folder, seen.names.backup);
      if (isOpen(backup)) identifyAs(backup, backup.opened.file.get());
      // A run that has just named its result holds it until its mark is cut.
      askLife(recording, liveness);
    }
    return;
  }
  if (!isOpen(recording) && recording.opened.failure == platform::Failure::kMissing) {
    seen.recordingNamed = platform::pathExists(folder, seen.names.recording);
  }
  if (!emptyName &&
      (recording.opened.failure != platform::Failure::kMissing || seen.recordingNamed)) {
    return;
  }
  temporary = openName(folder, seen.names.temporary);
  if (!isOpen(temporary)) return;
  readTrailerOf(temporary, temporary.opened.file.get());
  if (!temporary.whole || temporary.trailer.name != seen.names.recording) return;
  backup = openName(folder, seen.names.backup);
  if (!isOpen(backup)) return;
  identifyAs(backup, backup.opened.file.get());
  if (!backup.identified) return;
  // An empty name is a claim whose first bytes a kill kept out; a live run holds that claim.
  askLife(emptyName ? recording : temporary, liveness);
}

}  // namespace

Snapshot look(const platform::Folder& folder, const Names& names, const OpenRecording* recording,
              Liveness liveness) {
  Snapshot seen;
  seen.names = names;
  if (recording == nullptr) {
    lookByName(folder, liveness, seen);
  } else if (!names.backupIsRecording && !names.temporaryIsRecording) {
    seen.scratchNamed = !names.scratch.empty();
    lookBeside(folder, *recording, liveness, seen);
  }
  return seen;
}

}  // namespace korvane
