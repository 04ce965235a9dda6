#ifndef KORVANE_OUTCOME_OUTCOME_H_
#define KORVANE_OUTCOME_OUTCOME_H_

#include <cstdint>
#include <string>

namespace korvane {

// What became of one recording, as a value: what happened, the files it concerns and the
// system's reason where the system refused a step. The layers that decide it (in_place/,
// convert/) print nothing; the reporter in cli/ gives it its words.
struct Outcome {
  enum class Kind {
    kGoOn,                  // nothing has ended yet (a step's answer to the next)
    kConverted,             // the result is under the recording's name, the original its backup
    kLeftoverFinished,      // a killed run's result was in place; its last steps are done now
                            // (file: the recording, other: its backup)
    kNameAltered,           // a name Windows would alter (a final dot or space)
    kHeldOpen,              // another program holds it open and keeps others out
    kGoneMeanwhile,         // moved, removed or replaced since the folder was listed
    kOpenFailed,            // `file` could not be opened or created
    kReadFailed,            // `file` could not be read
    kWriteFailed,           // `file` could not be written
    kRenameFailed,          // `file` could not be renamed to `other`
    kChangedMeanwhile,      // the recording changed or was replaced while it was converted
    kNoWave,                // not a WAVE file
    kNotMsAdpcm,            // a WAVE file of another format, which `holds` describes
    kOwnBackup,             // the backup name would be the recording's own
    kBackupExists,          // another file stands at the backup name `file`
    kTooLarge,              // the result would pass what a RIFF file holds
    kBeingConverted,        // another run of Korvane holds it
    kLockedElsewhere,       // another program holds a lock on it
    kStillWritten,          // another program has it open for writing
    kTemporaryTaken,        // a file no run made stands at the temporary name `file`
    kTemporaryNameTooLong,  // the temporary name `file` is longer than the file system takes
    kTemporaryReplaced,     // another program removed or replaced the temporary `file`
    kLeftoverNotRemoved,    // a killed run's temporary `file` could not be removed
    kWouldConvert,          // a dry run: a run would convert it
    kWouldFinish,           // a dry run: a run would finish what a killed run left (file: the
                            // recording, other: its backup)
    // A check, of `file` against its backup `other`:
    kMatchesBackup,  // byte for byte the conversion of the backup
    kDiffersFromBackup,
    kUnfinished,        // a killed run's result, still marked: a run finishes it
    kNotConvertedYet,   // an MS ADPCM recording: no result to check
    kNoBackup,          // nothing at the backup name to check it against
    kBackupNotMsAdpcm,  // what stands at the backup name is no MS ADPCM recording
    // An undo:
    kRestored,            // the original `other` is under the recording's name `file` again, the
                          // result removed
    kRestoredResultKept,  // the same, but the result, now at `other`, changed meanwhile (or,
                          // with a reason, could not be read again) and is kept
    kRestoredResultNotRemoved,  // the original is back, but its result, now at `other`, could
                                // not be removed (`reason`): the next undo removes it
    kResultHasSecondName,  // the result `file` has another name too, which the undo's mark
                           // would change as well: left as it is
  };

  Kind kind = Kind::kGoOn;
  std::string file;    // the file the outcome names first
  std::string other;   // a second file: a rename's target, the recording beside its temporary
  std::string reason;  // the system's words; empty where it gave none
  std::string holds;   // kNotMsAdpcm: what the file holds ("16-bit PCM, 8000 Hz, 1 channel")
  bool alreadyConverted = false;  // kNotMsAdpcm: Korvane's own output format
  std::string keptAs;             // where the original is, when it could not be put back
  uint64_t dataShortBy = 0;       // kConverted: the bytes the data chunk declares past the end

  bool ended() const { return kind != Kind::kGoOn; }
  // The result is under the recording's name and the original its backup.
  bool succeeded() const { return kind == Kind::kConverted || kind == Kind::kLeftoverFinished; }
};

// An outcome that ends the conversion.
inline Outcome ended(Outcome::Kind kind, const std::string& file, const std::string& other = "",
                     const std::string& reason = "") {
  Outcome outcome;
  outcome.kind = kind;
  outcome.file = file;
  outcome.other = other;
  outcome.reason = reason;
  return outcome;
}

// What a conversion tells as it goes, before its outcome: the reporter shows its progress.
class ConversionEvents {
 public:
  virtual ~ConversionEvents() = default;
  // The recording `in` is taken up, its result to be made at `out`.
  virtual void started(const std::string& in, const std::string& out) = 0;
  // A killed run's unfinished temporary was removed; the conversion goes on.
  virtual void leftoverRemoved(const std::string& temporary) = 0;
  // Its blocks, of `blockSize` bytes, begin at `dataOffset` and are now decoded.
  virtual void decoding(uint64_t dataOffset, unsigned blockSize) = 0;
  virtual void blocksWritten(uint64_t blocks) = 0;
};

}  // namespace korvane

#endif  // KORVANE_OUTCOME_OUTCOME_H_
