/*
 * Turns each recording's outcome into console text and counts the outcomes for the run's summary.
 * started records which recording is current and sets the interrupt notice. decoding and
 * blocksWritten draw the line of dots, and finished prints the outcome's message and stores its
 * verdict. Verdicts are kept in a map keyed by the recording's name, so a recording given several
 * outcomes counts once, by its last. absorb merges a job's map into this one, and summary prints
 * the counts in the words of the run's mode.
 */
#include "cli/report.h"

#include "console/print.h"
#include "console/texts.h"
#include "platform/signals.h"

namespace korvane {

// Sorts outcome kinds into the three verdicts. Any kind not listed, kGoOn among them, counts as
// refused.
Verdict verdictOf(Outcome::Kind kind) {
  using Kind = Outcome::Kind;
  switch (kind) {
    case Kind::kConverted:
    case Kind::kLeftoverFinished:
    case Kind::kWouldConvert:
    case Kind::kWouldFinish:
    case Kind::kMatchesBackup:
    case Kind::kRestored:
      return Verdict::kConverted;
    case Kind::kNotConvertedYet:
    case Kind::kNoBackup:
    case Kind::kBackupNotMsAdpcm:
    case Kind::kNoWave:
    case Kind::kNotMsAdpcm:
    case Kind::kGoneMeanwhile:
      return Verdict::kLeftAlone;
    default:
      return Verdict::kRefused;
  }
}

Tally ConsoleReport::tally() const {
  Tally tally;
  for (const auto& [recording, verdict] : verdicts_) {
    switch (verdict) {
      case Verdict::kConverted:
        ++tally.converted;
        break;
      case Verdict::kRefused:
        ++tally.refused;
        break;
      case Verdict::kLeftAlone:
        ++tally.leftAlone;
        break;
    }
  }
  return tally;
}

void ConsoleReport::absorb(const ConsoleReport& job) {
  // std::map::insert leaves existing keys alone, so a recording already counted here keeps its own
  // verdict over the job's.
  verdicts_.insert(job.verdicts_.begin(), job.verdicts_.end());
}

void ConsoleReport::summary() const {
  const Tally counted = tally();
  // A run that met no match prints no summary line.
  if (counted.matches() == 0) return;
  const char* line = mode_ == Mode::kDryRun  ? text::kDryRunSummary
                     : mode_ == Mode::kCheck ? text::kCheckSummary
                     : mode_ == Mode::kUndo  ? text::kUndoSummary
                                             : text::kSummary;
  print(line, counted.converted, counted.refused, counted.leftAlone);
}

void ConsoleReport::started(const std::string& in, const std::string& out) {
  recording_ = in;
  // Cleared for each recording, so finished only closes a line of dots that this recording opened.
  decodingBegan_ = false;
  // From here on, an interrupt names this recording as left as it was.
  platform::setInterruptNotice(formatted(text::kInterruptedLeftAsItWas, in.c_str()),
                               text::kInterrupted);
  // A check's every line names the file it is about.
  if (mode_ == Mode::kConvert || mode_ == Mode::kDryRun) {
    print(text::kConverting, in.c_str(), out.c_str());
  }
}

void ConsoleReport::leftoverRemoved(const std::string& temporary) {
  print(mode_ == Mode::kDryRun ? text::kLeftoverWouldGo : text::kLeftoverRemoved,
        temporary.c_str());
}

void ConsoleReport::decoding(uint64_t dataOffset, unsigned blockSize) {
  decodingBegan_ = true;
  if (!quiet_) {
    print(text::kCurTell, dataOffset, blockSize);
    return;
  }
  // Without dots, what ends the recording goes on this line instead.
  std::string line = formatted(text::kCurTell, dataOffset, blockSize);
  // The formatted text's last character is dropped, so what finished prints continues on this
  // line.
  line.pop_back();
  printText(line.data(), line.size());
}

void ConsoleReport::blocksWritten(uint64_t blocks) {
  if (quiet_) return;
  // One dot a block, printed many at a time.
  constexpr uint64_t kRun = sizeof text::kDots - 1;
  // With a 64-dot string, 150 blocks would print 64, then 64, then the last 22. Because the test
  // is '>', exactly 64 blocks go out in the single final call.
  for (; blocks > kRun; blocks -= kRun) printText(text::kDots, kRun);
  printText(text::kDots, blocks);
}

void ConsoleReport::finished(const Outcome& outcome) {
  using Kind = Outcome::Kind;
  const char* file = outcome.file.c_str();
  const char* other = outcome.other.c_str();
  // The verdict is filed under the recording last started, not under outcome.file. A later outcome
  // for the same recording replaces an earlier one.
  verdicts_[recording_] = verdictOf(outcome.kind);
  // A conversion ends its dot line with the ok text and returns at once, so no reason or kept-as
  // line follows it.
  if (outcome.kind == Kind::kConverted) {
    print(text::kOk);
    if (outcome.dataShortBy != 0) print(text::kDataShort, outcome.dataShortBy);
    return;
  }
  // Every other outcome first closes a dot line that is still open.
  if (decodingBegan_) print(text::kAfterDots);
  // The classic message first, then Korvane's own words on the recording and the system's
  // reason, where it gave one.
  std::string reason = outcome.reason;
  // Cases whose message already carries the reason clear the copy, so the closing line does not
  // repeat it.
  switch (outcome.kind) {
    // Nothing is printed for these here: a conversion has already returned above.
    case Kind::kGoOn:
    case Kind::kConverted:
      break;
    case Kind::kLeftoverFinished:
      print(text::kLeftoverFinished, file, other);
      break;
    case Kind::kWouldConvert:
      print(text::kWouldConvert);
      break;
    case Kind::kWouldFinish:
      print(text::kWouldFinish, file, other);
      break;
    case Kind::kNameAltered:
      print(text::kNameAltered, file);
      break;
    case Kind::kHeldOpen:
      print(text::kHeldOpen, file);
      break;
    case Kind::kGoneMeanwhile:
      print(text::kGoneMeanwhile, file);
      break;
    case Kind::kOpenFailed:
      print(text::kOpenFailed, file);
      break;
    case Kind::kReadFailed:
      print(text::kReadFailed, file);
      break;
    case Kind::kWriteFailed:
      print(text::kWriteFailed, file);
      break;
    case Kind::kRenameFailed:
      print(text::kRenameFailed, file, other);
      break;
    case Kind::kChangedMeanwhile:
      // A file changed during the run is reported as a read failure, and Korvane's own reason
      // replaces the system's.
      print(text::kReadFailed, file);
      reason = text::kChangedMeanwhile;
      break;
    case Kind::kNoWave:
      // Check and undo name the file here, because for those modes started printed no line naming
      // it.
      if (mode_ == Mode::kCheck || mode_ == Mode::kUndo) {
        print(text::kCheckNoWave, file);
      } else {
        print(text::kNoWave);
      }
      break;
    case Kind::kMatchesBackup:
      print(text::kMatchesBackup, file, other);
      break;
    case Kind::kDiffersFromBackup:
      print(mode_ == Mode::kUndo ? text::kUndoDiffers : text::kDiffersFromBackup, file, other);
      break;
    case Kind::kUnfinished:
      print(text::kUnfinished, file, other);
      break;
    case Kind::kNotConvertedYet:
      print(mode_ == Mode::kUndo ? text::kUndoNotConverted : text::kNotConvertedYet, file);
      break;
    case Kind::kNoBackup:
      print(mode_ == Mode::kUndo ? text::kUndoNoBackup : text::kNoBackup, file, other);
      break;
    case Kind::kBackupNotMsAdpcm:
      print(mode_ == Mode::kUndo ? text::kUndoBackupNotMsAdpcm : text::kBackupNotMsAdpcm, file,
            other);
      break;
    case Kind::kRestored:
      print(text::kRestored, file);
      break;
    case Kind::kRestoredResultKept:
      // Which text is used depends on whether a reason came with the outcome. With a reason, the
      // reason goes into the message and is then cleared.
      if (reason.empty()) {
        print(text::kRestoredResultKept, file, other);
      } else {
        print(text::kRestoredResultUnread, file, other, reason.c_str());
        reason.clear();
      }
      break;
    case Kind::kRestoredResultNotRemoved:
      print(text::kRestoredResultNotRemoved, file, other, reason.c_str());
      reason.clear();
      break;
    case Kind::kResultHasSecondName:
      print(text::kResultHasSecondName, file);
      break;
    case Kind::kNotMsAdpcm:
      print(text::kNotMsAdpcm);
      // The text differs by whether the file already holds converted data; both say what it holds.
      if (outcome.alreadyConverted) {
        print(text::kHoldsConverted, outcome.holds.c_str());
      } else {
        print(text::kHolds, outcome.holds.c_str());
      }
      break;
    case Kind::kOwnBackup:
      print(text::kOwnBackup, file);
      break;
    case Kind::kBackupExists:
      print(text::kBackupExists, file);
      break;
    case Kind::kTooLarge:
      print(text::kTooLarge, file);
      break;
    case Kind::kBeingConverted:
      print(text::kBeingConverted, file);
      break;
    case Kind::kLockedElsewhere:
      print(text::kLockedElsewhere, file);
      break;
    case Kind::kStillWritten:
      print(text::kStillWritten, file);
      break;
    case Kind::kTemporaryTaken:
      print(text::kTemporaryTaken, file, other);
      break;
    case Kind::kTemporaryNameTooLong:
      print(text::kTemporaryNameTooLong, file, other);
      break;
    case Kind::kTemporaryReplaced:
      print(text::kTemporaryReplaced, file, other);
      break;
    case Kind::kLeftoverNotRemoved:
      // This message names the file, the reason and the recording together, so no closing line is
      // needed.
      print(text::kLeftoverNotRemoved, file, reason.c_str(), recording_.c_str());
      reason.clear();
      break;
  }
  // A reason still set here gets a closing line in the mode's words. For example, a write failure
  // prints its message and then the not-converted line with the system's reason.
  if (!reason.empty()) {
    const char* line = mode_ == Mode::kCheck  ? text::kNotChecked
                       : mode_ == Mode::kUndo ? text::kNotRestored
                                              : text::kNotConverted;
    print(line, recording_.c_str(), reason.c_str());
  }
  // Printed for every outcome that names a kept input, after any kind but a conversion.
  if (!outcome.keptAs.empty()) print(text::kInputKeptAs, outcome.keptAs.c_str());
}

}  // namespace korvane
