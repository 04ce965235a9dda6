#include "in_place/classify.h"

namespace korvane {

namespace {

bool isOpen(const NameSeen& seen) {
  return seen.open;
}

bool live(const NameSeen& seen) {
  return seen.life == Life::kHeldElsewhere;
}

bool startMarks(const NameSeen& seen, const RecordingId& source) {
  return seen.startRead && isMarkOf(seen.start, source);
}

bool endMarks(const NameSeen& seen, const RecordingId& source) {
  return seen.whole && isMarkOf(seen.end, source);
}

// Whether `file` is a whole result whose trailer names the original at the backup name.
bool marksBackup(const Snapshot& seen, const NameSeen& file) {
  return isOpen(seen.backup) && marksOriginal(file, seen.backup);
}

// The words of the first of these names whose read failed.
std::string unreadOf(const NameSeen& first, const NameSeen& second) {
  return !first.unread.empty() ? first.unread : second.unread;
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

// A claim that a run made at one of the names: a live run's while its maker holds its lock, a
// killed run's otherwise, which holds nothing and may go.
Classified claimed(const NameSeen& claim, State left, HeldName name) {
  Classified seen;
  seen.state = live(claim) ? State::kLiveRun : left;
  seen.held = name;
  return seen;
}

// What stands at the temporary name, beside the recording the run holds.
State atTemporaryName(const Snapshot& seen, bool scratchTooLong) {
  const NameSeen& recording = seen.recording;
  const NameSeen& backup = seen.backup;
  const NameSeen& temporary = seen.temporary;
  const bool haveBackup = backup.stands;
  if (platform::sameFile(temporary.info, recording.info)) {
    // The original under all three names: another run's exchange, seen by a run that opened
    // the original just before it. Only that live run may take the next step.
    if (haveBackup && platform::sameFile(backup.info, recording.info)) return State::kLiveRun;
    // With one name only, the temporary name is the recording's own, in another letter case on
    // a file system that ignores case (FAT on Linux).
    if (!haveBackup || temporary.info.links < 2) return State::kForeign;
    // Only a result that still names the original at the backup name: a user's link of a
    // recording, converted or not, beside any backup is no kill's. The caller's own lock on the
    // result shows that no live run holds it.
    if (!marksBackup(seen, recording)) return State::kForeign;
    return State::kInsideLastRename;
  }
  // A live run holds the lock on its temporary, and on its input, which the exchange moves to
  // the temporary name. Where there are no locks (NFS without its lock service), a live run
  // cannot be told from a killed one: the leftover is taken for a killed run's, or it would be
  // refused for ever. Two runs at once on one such folder then lose nothing either: a run whose
  // temporary was removed under it finds its name no longer naming its file and gives up.
  if (live(temporary) || !temporary.stillNamed) return State::kLiveRun;
  // Where there is no scratch name, the temporary is made in place, empty at first: a kill
  // before its mark leaves that, which holds nothing.
  if (scratchTooLong && temporary.info.size == 0) return State::kWriting;
  // Only where the recording is that result: another recording of the same stem ("a.mp3"
  // beside "a.wav") is not.
  if (haveBackup &&
      (platform::sameFile(backup.info, temporary.info) || seen.backupSameBytesAsTemporary)) {
    if (!temporary.identified || !endMarks(recording, temporary.id)) return State::kForeign;
    return State::kAfterExchange;
  }
  // The result under the recording's name whose mark names what stands here: the original,
  // whose second name at the backup name a copy could not make.
  if (!haveBackup && temporary.identified && endMarks(recording, temporary.id)) {
    return State::kOriginalAtTemporary;
  }
  // Only the mark naming this recording makes it a killed run's: at its start while it is
  // written, at its end once whole. An empty file, a PCM wave, anything else is someone's.
  if (!recording.identified) return State::kForeign;
  if (!startMarks(temporary, recording.id) && !endMarks(temporary, recording.id)) {
    // Or, while it is still written, the original now at the backup name: a run that named its
    // temporary just after another run had converted the recording, and was killed.
    if (!isOpen(backup) || !backup.identified || !startMarks(temporary, backup.id)) {
      return State::kForeign;
    }
  }
  const bool backupLinked = haveBackup && (platform::sameFile(backup.info, recording.info) ||
                                           seen.backupSameBytesAsRecording);
  if (backupLinked) return State::kAfterBackupLink;
  // Whole, beside its original and no backup: what an undo leaves just before its last step.
  if (!haveBackup && endMarks(temporary, recording.id)) return State::kResultBesideOriginal;
  return State::kWriting;
}

bool isLeftOver(State state) {
  return state == State::kWriting || state == State::kResultBesideOriginal ||
         state == State::kAfterBackupLink || state == State::kAfterExchange ||
         state == State::kInsideLastRename || state == State::kOriginalAtTemporary;
}

// Beside the recording the run holds.
Classified beside(const Snapshot& seen) {
  Classified found;
  const Names& names = seen.names;
  // No run makes anything at such names; the input check refuses the recording.
  if (names.backupIsRecording || names.temporaryIsRecording) return found;
  const NameSeen& recording = seen.recording;
  const NameSeen& backup = seen.backup;
  const NameSeen& temporary = seen.temporary;
  const NameSeen& scratch = seen.scratch;
  found.backupFree = backup.opened.failure == platform::Failure::kMissing ||
                     (isOpen(backup) && platform::sameFile(backup.info, recording.info));
  bool scratchTooLong = false;
  if (seen.scratchNamed) {
    scratchTooLong = scratch.opened.failure == platform::Failure::kNameTooLong;
    if (isOpen(scratch)) {
      // A run makes it empty, then writes the mark naming the recording at its start before it
      // names it as the temporary. Anything else there, however much it looks like Korvane's,
      // is someone's.
      State state = State::kScratchInTheWay;
      if (live(scratch)) {
        state = State::kLiveRun;
      } else if (scratch.info.size == 0 ||
                 (recording.identified && startMarks(scratch, recording.id))) {
        state = State::kScratchLeft;
      }
      // A run claims the temporary name before it renames its scratch onto it; a kill before
      // the claim's first bytes leaves it empty there, beside the scratch.
      if (state == State::kScratchLeft && scratch.info.size > 0 && isOpen(temporary) &&
          temporary.info.size == 0) {
        Classified claim = claimed(temporary, State::kClaimAtTemporary, HeldName::kTemporary);
        claim.backupFree = found.backupFree;
        return claim;
      }
      found.state = state;
      found.held = HeldName::kScratch;
      return found;
    }
    // A folder, a FIFO, a link, a file this user cannot read: no run made it, and while it
    // stands there no run can make its temporary.
    if (scratch.opened.failure != platform::Failure::kMissing && !scratchTooLong) {
      found.state = State::kScratchInTheWay;
      return found;
    }
  }
  const bool backupFree = found.backupFree;
  // Empty, it is a claim whose first bytes a kill kept out, where the temporary beside it is
  // this recording's.
  const bool temporaryMarksRecording =
      isOpen(temporary) && recording.identified &&
      (startMarks(temporary, recording.id) || endMarks(temporary, recording.id));
  if (isOpen(backup) && (backup.claim || (backup.info.size == 0 && temporaryMarksRecording))) {
    found = claimed(backup, State::kClaimAtBackup, HeldName::kBackup);
    found.backupFree = backupFree;
    return found;
  }
  // Empty beside a result still marked, it is the claim of an undo's first rename, whose bytes
  // a kill kept out.
  if (isOpen(temporary) &&
      (temporary.claim || (temporary.info.size == 0 && !names.recordingLooksTemporary &&
                           marksBackup(seen, recording)))) {
    found = claimed(temporary, State::kClaimAtTemporary, HeldName::kTemporary);
    found.backupFree = backupFree;
    return found;
  }
  const State atTemporary = isOpen(temporary) ? atTemporaryName(seen, scratchTooLong)
                                              : unopened(temporary.opened.failure);
  if (isLeftOver(atTemporary)) {
    found.state = atTemporary;
    found.held = HeldName::kTemporary;
    return found;
  }
  // The shared lock on the recording shows that no live run is about to cut the mark itself.
  // Without a backup, no mark can name one.
  found.state = !names.recordingLooksTemporary && marksBackup(seen, recording)
                    ? State::kResultMarked
                    : atTemporary;
  return found;
}

// Where no run holds the recording: its name empty beside a result awaiting it, or a result
// still marked.
Classified byName(const Snapshot& seen) {
  const NameSeen& recording = seen.recording;
  const NameSeen& backup = seen.backup;
  const NameSeen& temporary = seen.temporary;
  if (recording.claim) return claimed(recording, State::kClaimAtRecording, HeldName::kRecording);
  Classified found;
  // Empty, it may be a claim whose first bytes a kill kept out: so it is where a result awaits
  // this very name.
  const bool emptyName = isOpen(recording) && recording.info.size == 0;
  if (isOpen(recording) && !emptyName) {
    if (marksBackup(seen, recording)) {
      // Held by the run that named it, which cuts the mark itself. Not held here: Windows lets
      // no one cut a file another handle has open.
      found.state = live(recording) ? State::kLiveRun : State::kResultMarked;
    } else {
      found.unread = unreadOf(backup, recording);
    }
    return found;
  }
  if (!emptyName &&
      (recording.opened.failure != platform::Failure::kMissing || seen.recordingNamed)) {
    return found;
  }
  // A result that names this recording, whose backup holds the very original the mark names;
  // no live run between its two renames holding it.
  if (!isOpen(temporary)) return found;
  if (!temporary.whole || temporary.trailer.name != seen.names.recording ||
      !marksBackup(seen, temporary)) {
    found.unread = unreadOf(temporary, backup);
    return found;
  }
  if (emptyName) return claimed(recording, State::kClaimAtRecording, HeldName::kRecording);
  found.state = live(temporary) ? State::kLiveRun : State::kAwaitingItsName;
  found.held = HeldName::kTemporary;
  return found;
}

}  // namespace

bool marksOriginal(const NameSeen& result, const NameSeen& original) {
  return original.identified && !platform::sameFile(result.info, original.info) &&
         endMarks(result, original.id);
}

Classified classify(const Snapshot& seen, Holding holding) {
  return holding == Holding::kRecordingOpen ? beside(seen) : byName(seen);
}

}  // namespace korvane
