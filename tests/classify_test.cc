// The classifier alone, on every combination of what can stand at a recording's four names:
// what each file holds (nothing, empty, a claim, someone's bytes, a mark naming one of the other
// files at its start or at its end), which names are one file, and which files a live run
// holds. Nothing is read from a disk, so each of some tens of thousands of folders costs
// microseconds; observe_test.cc makes the states on real folders.
//
// After each, the step the table gives is held to the two promises no folder may break: a file a
// live run holds is never acted on, and a file no run made is never removed nor cut, unless it is
// a second name of a file that keeps another.
#include "in_place/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_place/mark.h"
#include "in_place/names.h"

namespace korvane {
namespace {

// What one file holds.
enum class Holds {
  kEmpty,
  kClaim,
  kSomeonesBytes,
  kStartNamingRecording,  // being written from the recording
  kEndNamingRecording,    // a whole result of the recording
  kStartNamingBackup,
  kEndNamingBackup,
};

const char* nameOf(Holds holds) {
  switch (holds) {
    case Holds::kEmpty:
      return "empty";
    case Holds::kClaim:
      return "a claim";
    case Holds::kSomeonesBytes:
      return "someone's bytes";
    case Holds::kStartNamingRecording:
      return "a mark of the recording at its start";
    case Holds::kEndNamingRecording:
      return "a trailer naming the recording";
    case Holds::kStartNamingBackup:
      return "a mark of the backup at its start";
    case Holds::kEndNamingBackup:
      return "a trailer naming the backup";
  }
  return "?";
}

// The files of one folder, by number: each name stands for one of them, or for none.
constexpr int kNone = -1;
constexpr int kRecordingFile = 0;
constexpr int kBackupFile = 1;
constexpr int kTemporaryFile = 2;
constexpr int kScratchFile = 3;

struct File {
  Holds holds = Holds::kSomeonesBytes;
  bool live = false;  // a live run holds its lock
};

struct Folder {
  File files[4];
  int at[4] = {kNone, kNone, kNone, kNone};  // the file each name stands for
  bool scratchTooLong = false;
  Holding holding = Holding::kRecordingOpen;

  std::string describe() const {
    static const char* const kNames[] = {"recording", "backup", "temporary", "scratch"};
    std::string text = holding == Holding::kRecordingOpen ? "recording held;" : "by name;";
    for (int name = 0; name < 4; ++name) {
      text += std::string(" ") + kNames[name] + ": ";
      if (at[name] == kNone) {
        text += name == 3 && scratchTooLong ? "too long" : "nothing";
      } else {
        const File& file = files[at[name]];
        text += std::string(kNames[at[name]]) + "'s file, " + nameOf(file.holds) +
                (file.live ? ", live" : "") + ";";
      }
    }
    return text;
  }
};

RecordingId idOf(int file) {
  return {1000u + static_cast<uint64_t>(file),       0, 0,
          0x5EED0000u + static_cast<uint64_t>(file), 0, false};
}

NameSeen seenAt(const Folder& folder, int name) {
  NameSeen seen;
  const int at = folder.at[name];
  if (at == kNone) {
    seen.opened.failure = name == 3 && folder.scratchTooLong ? platform::Failure::kNameTooLong
                                                             : platform::Failure::kMissing;
    return seen;
  }
  const File& file = folder.files[at];
  seen.open = true;
  seen.stands = true;
  seen.info.device = 1;
  seen.info.inode = 1 + static_cast<uint64_t>(at);
  seen.info.links = 0;
  for (const int other : folder.at) seen.info.links += other == at ? 1 : 0;
  seen.info.size = file.holds == Holds::kEmpty   ? 0
                   : file.holds == Holds::kClaim ? kMarkBytes
                                                 : idOf(at).size;
  seen.startRead = seen.info.size >= kMarkBytes;
  const std::string claim = claimBytes();
  if (file.holds == Holds::kClaim) {
    std::copy(claim.begin(), claim.end(), seen.start);
    seen.claim = true;
  }
  const int named =
      file.holds == Holds::kStartNamingRecording || file.holds == Holds::kEndNamingRecording
          ? kRecordingFile
          : kBackupFile;
  if (file.holds == Holds::kStartNamingRecording || file.holds == Holds::kStartNamingBackup) {
    writeMark(idOf(named), 0, seen.start);
  }
  if (file.holds == Holds::kEndNamingRecording || file.holds == Holds::kEndNamingBackup) {
    seen.whole = true;
    seen.trailer = {seen.info.size - kMarkBytes - 5, "a.wav"};
    writeMark(idOf(named), 5, seen.end);
  }
  seen.identified = file.holds != Holds::kEmpty && file.holds != Holds::kClaim;
  seen.id = idOf(at);
  seen.life = file.live ? Life::kHeldElsewhere : Life::kFree;
  return seen;
}

Snapshot snapshotOf(const Folder& folder) {
  Snapshot seen;
  seen.names = namesOf("a.wav");
  seen.scratchNamed = true;
  seen.recording = seenAt(folder, 0);
  seen.backup = seenAt(folder, 1);
  seen.temporary = seenAt(folder, 2);
  seen.scratch = seenAt(folder, 3);
  if (folder.holding == Holding::kRecordingOpen) seen.recording.open = false;
  return seen;
}

// The name a step acts on, and whether it takes the file away (or cuts it short) there.
struct Acts {
  int name;
  bool destroys;
};

Acts actsOn(Step step) {
  switch (step) {
    case Step::kRemoveScratch:
      return {3, true};
    case Step::kRemoveTemporary:
    case Step::kRemoveSecondName:
    case Step::kRemoveTemporaryClaim:
      return {2, true};
    case Step::kRemoveBackupLink:
    case Step::kRemoveBackupClaim:
      return {1, true};
    case Step::kRemoveRecordingClaim:
    case Step::kCutMark:
      return {0, true};
    case Step::kNameBackup:
    case Step::kNameResult:
      return {2, false};
    case Step::kUnnameResult:
      return {0, false};
    case Step::kNameOriginal:
      return {1, false};
    default:
      return {kNone, false};
  }
}

bool aRunMadeIt(Holds holds) {
  return holds != Holds::kSomeonesBytes;
}

// Calls `visit` with every folder of the space: each name at nothing, at a file of its own, or
// at the file of a name before it; each file that stands holding each thing, and held by a live
// run or not.
template <typename Visit>
void everyFolder(Visit visit) {
  const std::vector<Holds> all = {Holds::kEmpty,
                                  Holds::kClaim,
                                  Holds::kSomeonesBytes,
                                  Holds::kStartNamingRecording,
                                  Holds::kEndNamingRecording,
                                  Holds::kStartNamingBackup,
                                  Holds::kEndNamingBackup};
  for (const Holding holding : {Holding::kRecordingOpen, Holding::kNothing}) {
    for (int recording = kNone; recording <= kRecordingFile; ++recording) {
      if (holding == Holding::kRecordingOpen && recording == kNone) continue;
      for (int backup = kNone; backup <= kBackupFile; ++backup) {
        for (int temporary = kNone; temporary <= kTemporaryFile; ++temporary) {
          if ((temporary == kBackupFile && backup != kBackupFile) ||
              (temporary == kRecordingFile && recording == kNone)) {
            continue;
          }
          // The scratch name too long, free, or at a file of its own.
          for (int scratch = -2; scratch <= 0; ++scratch) {
            Folder base;
            base.holding = holding;
            base.at[0] = recording;
            base.at[1] = backup == kBackupFile ? kBackupFile : backup;
            base.at[2] = temporary;
            base.at[3] = scratch == 0 ? kScratchFile : kNone;
            base.scratchTooLong = scratch == -2;
            bool used[4] = {};
            for (const int at : base.at) {
              if (at != kNone) used[at] = true;
            }
            // Each used file's content and life, as digits of one counter.
            size_t combinations = 1;
            for (int file = 0; file < 4; ++file) combinations *= used[file] ? all.size() * 2 : 1;
            for (size_t n = 0; n < combinations; ++n) {
              Folder folder = base;
              size_t rest = n;
              for (int file = 0; file < 4; ++file) {
                if (!used[file]) continue;
                folder.files[file] = {all[rest % all.size()], (rest / all.size()) % 2 != 0};
                rest /= all.size() * 2;
              }
              // The run holds its recording: no other run holds it exclusively.
              if (holding == Holding::kRecordingOpen && folder.files[0].live) continue;
              visit(folder);
            }
          }
        }
      }
    }
  }
}

TEST(Classify, NoFolderMakesAStepTakeALiveRunsFileOrRemoveSomeoneElses) {
  size_t folders = 0;
  int failures = 0;
  everyFolder([&](const Folder& folder) {
    ++folders;
    const Classified found = classify(snapshotOf(folder), folder.holding);
    for (const Direction direction : {Direction::kForward, Direction::kBack}) {
      const Step step = next(found.state, folder.holding, direction);
      const Acts acts = actsOn(step);
      if (acts.name == kNone) continue;
      const int file = folder.at[acts.name];
      int names = 0;
      for (const int at : folder.at) names += at == file ? 1 : 0;
      std::string broken;
      if (file == kNone) {
        broken = "acts on a name where nothing stands";
      } else if (folder.files[file].live && (acts.destroys || acts.name >= 2)) {
        broken = "acts on a file a live run holds";
      } else if (step == Step::kCutMark && folder.files[file].holds != Holds::kEndNamingBackup) {
        broken = "cuts a file whose trailer does not name the backup";
      } else if (acts.destroys && names < 2 && !aRunMadeIt(folder.files[file].holds)) {
        broken = "takes away a file no run made";
      }
      if (!broken.empty() && ++failures <= 10) {
        ADD_FAILURE() << broken << " (state " << static_cast<int>(found.state) << ", "
                      << (direction == Direction::kForward ? "forward" : "back")
                      << "): " << folder.describe();
      }
    }
  });
  EXPECT_GT(folders, 10000u);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace korvane
