// Every change a conversion or an undo makes to a recording's names, made to fail in process
// through the disk seam, on every system: at one call, or at every call from one on (a card
// pulled out). Then one plain run of the same kind, as a user starts it: nothing lost, nothing of
// the run left, no success said over a failure.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "convert/undo_file.h"
#include "platform/disk.h"
#include "platform/folder.h"
#include "test_support.h"

namespace korvane {
namespace {

// The system's own disk, but `failing` changes in a row fail from the `failAt`th (counted from
// 0); the renames it offers are `renames`.
class FailingDisk : public platform::Disk {
 public:
  FailingDisk(int failAt, int failing, Renames renames)
      : failAt_(failAt), failing_(failing), renames_(renames) {}
  int changes() const { return changes_; }
  bool failed() const { return failed_; }
  // Called with each change's count once the system has taken it.
  std::function<void(int)> taken;

  platform::Created createOutput(const platform::Folder& folder, const std::string& name,
                                 const void* first, size_t size) override {
    if (unnamedFilesUnsupported(renames_)) return madeOnlyByName();
    if (fails()) return notCreated();
    return after(platform::systemDisk().createOutput(folder, name, first, size));
  }
  platform::Created createScratch(const platform::Folder& folder, const std::string& name,
                                  const void* first, size_t size) override {
    if (fails()) return notCreated();
    return after(platform::systemDisk().createScratch(folder, name, first, size));
  }
  platform::Changed renameNoReplace(const platform::Folder& folder, const std::string& from,
                                    const std::string& to) override {
    if (refusingRenameUnsupported(renames_)) return {platform::MoveStatus::kUnsupported, ""};
    if (fails()) return refused();
    return after(platform::systemDisk().renameNoReplace(folder, from, to));
  }
  platform::Opened claimName(const platform::Folder& folder, const std::string& name,
                             const void* bytes, size_t size) override {
    if (fails()) return notOpened();
    return after(platform::systemDisk().claimName(folder, name, bytes, size));
  }
  platform::Changed renameOnto(const platform::Folder& folder, const std::string& from,
                               const std::string& to) override {
    if (fails()) return refused();
    return after(platform::systemDisk().renameOnto(folder, from, to));
  }
  platform::Changed linkNoReplace(const platform::Folder& folder, const std::string& from,
                                  const std::string& to) override {
    if (linksUnsupported(renames_)) return {platform::MoveStatus::kUnsupported, ""};
    if (fails()) return refused();
    return after(platform::systemDisk().linkNoReplace(folder, from, to));
  }
  platform::Changed exchangeNames(const platform::Folder& folder, const std::string& a,
                                  const std::string& b) override {
    if (exchangeUnsupported(renames_)) return {platform::MoveStatus::kUnsupported, ""};
    if (fails()) return refused();
    return after(platform::systemDisk().exchangeNames(folder, a, b));
  }
  platform::Changed removeFile(const platform::Folder& folder, const std::string& name) override {
    if (fails()) return refused();
    return after(platform::systemDisk().removeFile(folder, name));
  }
  platform::Changed truncateFile(int fd, uint64_t size) override {
    if (fails()) return refused();
    return after(platform::systemDisk().truncateFile(fd, size));
  }
  platform::Changed writeAt(int fd, const void* bytes, size_t length, uint64_t offset) override {
    if (fails()) return refused();
    return after(platform::systemDisk().writeAt(fd, bytes, length, offset));
  }

 private:
  template <typename Answer>
  Answer after(Answer answer) {
    if (taken) taken(changes_ - 1);
    return answer;
  }
  bool fails() {
    const int change = changes_++;
    const bool fail = failAt_ >= 0 && change >= failAt_ && change - failAt_ < failing_;
    failed_ = failed_ || fail;
    return fail;
  }
  static platform::Changed refused() {
    return {platform::MoveStatus::kFailed, "Input/output error"};
  }
  static platform::Opened notOpened() {
    platform::Opened none;
    none.failure = platform::Failure::kOther;
    none.reason = "Input/output error";
    return none;
  }
  static platform::Created notCreated() {
    platform::Created none;
    none.failure = platform::Failure::kOther;
    none.reason = "Input/output error";
    return none;
  }

  int failAt_;
  int failing_;
  Renames renames_;
  int changes_ = 0;
  bool failed_ = false;
};

// A folder holding "a.wav" and, beside it, a user's file that no run may touch.
struct Folder {
  ScratchDir dir;
  platform::Folder folder;
  Pipeline pipeline;
  QuietEvents quiet;
  Folder() {
    writeFile(dir / "a.wav", readFixture("sox_short.wav"));
    writeFile(dir / "notes.txt", "mine");
    EXPECT_EQ(platform::openFolder(dir.path() + "/", folder), platform::FolderStatus::kOpened);
  }
  ~Folder() { platform::closeFolder(folder); }
  Outcome convert(platform::Disk& disk = platform::systemDisk()) {
    return convertFile(folder, "a.wav", pipeline, quiet, Durability::kCached, disk);
  }
  Outcome undo(platform::Disk& disk = platform::systemDisk()) {
    return undoFile(folder, "a.wav", pipeline, quiet, disk);
  }
};

// Every change from one on fails, as a card pulled out.
constexpr int kEveryChange = 1 << 20;

struct Mode {
  int failing;
  Renames renames;
};

// One change failing; two in a row, as the unlink of a link-then-unlink and the taking back of
// its link, after which the system answers again; every change from one on. Windows renames
// without replacing in one step on every file system, so it never links and unlinks nor claims
// a name (nor could it rename onto a claim it holds open).
constexpr Renames kRenames[] = {
    Renames::kAll,
    Renames::kNoLinks,
#ifndef _WIN32
    Renames::kLinkThenUnlink,
    Renames::kClaims,
#endif
};

std::vector<Mode> modes() {
  std::vector<Mode> all;
  for (const Renames renames : kRenames) {
    for (const int failing : {1, 2, kEveryChange}) all.push_back({failing, renames});
  }
  return all;
}

std::string said(const Mode& mode, int failAt) {
  const std::string failing = mode.failing == 1              ? "one change fails"
                              : mode.failing == kEveryChange ? "every change from one on fails"
                                                             : "two changes in a row fail";
  return failing + " (" + nameOf(mode.renames) + ") at change " + std::to_string(failAt);
}

TEST(FailedSteps, AConversionLosesNothingAndTheNextRunConverts) {
  for (const Mode& mode : modes()) {
    for (int failAt = 0;; ++failAt) {
      SCOPED_TRACE(said(mode, failAt));
      Folder folder;
      FailingDisk disk(failAt, mode.failing, mode.renames);
      const Outcome first = folder.convert(disk);
      const Files left = folder.dir.files();
      EXPECT_TRUE(shortRecordingKept(left)) << "after the failed run: " << saidOf(left);
      if (!disk.failed()) {
        // Past the last change: a whole conversion.
        EXPECT_EQ(first.kind, Outcome::Kind::kConverted);
        EXPECT_EQ(saidOf(left), saidOf(shortRecordingConverted()));
        EXPECT_GT(failAt, 2);
        break;
      }
      if (first.succeeded()) {
        EXPECT_EQ(saidOf(left), saidOf(shortRecordingConverted()))
            << "said to succeed over a failure";
      } else if (first.keptAs.empty()) {
        EXPECT_EQ(left.count("a.wav") ? saidOf({{"a.wav", left.at("a.wav")}}) : "",
                  saidOf({{"a.wav", readFixture("sox_short.wav")}}))
            << "the original said to be under its own name";
      }
      if (!first.succeeded() && mode.failing == 1) {
        // One refusal, and every step back taken: the folder as it was, nothing of the run's.
        EXPECT_EQ(saidOf(left), saidOf(shortRecordingOriginal())) << "after one failed change";
      }
      // The next run, as a user starts it.
      const RunResult again = runKorvane(folder.dir.path(), {"*.wav"});
      EXPECT_EQ(again.exitStatus, 0) << again.output;
      EXPECT_EQ(saidOf(folder.dir.files()), saidOf(shortRecordingConverted())) << again.output;
    }
  }
}

TEST(FailedSteps, AnUndoLosesNothingAndTheNextUndoRestores) {
  for (const Mode& mode : modes()) {
    for (int failAt = 0;; ++failAt) {
      SCOPED_TRACE(said(mode, failAt));
      Folder folder;
      ASSERT_EQ(folder.convert().kind, Outcome::Kind::kConverted);
      FailingDisk disk(failAt, mode.failing, mode.renames);
      const Outcome first = folder.undo(disk);
      const Files left = folder.dir.files();
      EXPECT_TRUE(shortRecordingKept(left)) << "after the failed undo: " << saidOf(left);
      if (!disk.failed()) {
        EXPECT_EQ(first.kind, Outcome::Kind::kRestored);
        EXPECT_EQ(saidOf(left), saidOf(shortRecordingOriginal()));
        EXPECT_GT(failAt, 1);
        break;
      }
      EXPECT_NE(first.kind, Outcome::Kind::kRestored) << "said to be restored over a failure";
      const RunResult again = runKorvane(folder.dir.path(), {"--undo", "*.wav"});
      EXPECT_EQ(again.exitStatus, 0) << again.output;
      EXPECT_EQ(saidOf(folder.dir.files()), saidOf(shortRecordingOriginal())) << again.output;
    }
  }
}

// A mark that reached the result only in part (a card pulled out mid-write): what was written is
// cut off again, the result left byte for byte as it was, the failure said, and the next undo
// restores.
class HalfWritingDisk : public FailingDisk {
 public:
  HalfWritingDisk() : FailingDisk(-1, 0, Renames::kAll) {}
  platform::Changed writeAt(int fd, const void* bytes, size_t length, uint64_t offset) override {
    platform::systemDisk().writeAt(fd, bytes, length / 2, offset);
    return {platform::MoveStatus::kFailed, "No space left on device"};
  }
};

TEST(FailedSteps, AnUndosMarkWrittenInPartIsCutOffAgain) {
  Folder folder;
  ASSERT_EQ(folder.convert().kind, Outcome::Kind::kConverted);
  HalfWritingDisk disk;
  const Outcome first = folder.undo(disk);
  EXPECT_EQ(first.kind, Outcome::Kind::kWriteFailed);
  EXPECT_EQ(first.reason, "No space left on device");
  EXPECT_EQ(saidOf(folder.dir.files()), saidOf(shortRecordingConverted()));
  EXPECT_TRUE(folder.dir.files() == shortRecordingConverted());
  const RunResult again = runKorvane(folder.dir.path(), {"--undo", "*.wav"});
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(saidOf(folder.dir.files()), saidOf(shortRecordingOriginal())) << again.output;
}

// A conversion started by the user while an undo is between two of its steps (after the mark,
// between the two renames, before the removal) finds the undo's result held as a live run's and
// leaves it to the undo: it neither cuts the undo's mark nor takes its result for a killed run's
// unfinished temporary. Neither run says "restored" or " OK." over a folder that is not so, and
// nothing of either is left that no later run would settle.
TEST(FailedSteps, AConversionBetweenAnUndosStepsLeavesTheUndoItsResult) {
  for (int pauseAfter = 0; pauseAfter < 3; ++pauseAfter) {
    SCOPED_TRACE("a conversion after the undo's change " + std::to_string(pauseAfter));
    Folder folder;
    ASSERT_EQ(folder.convert().kind, Outcome::Kind::kConverted);
    FailingDisk disk(-1, 0, Renames::kAll);
    RunResult beside;
    disk.taken = [&](int change) {
      if (change == pauseAfter) beside = runKorvane(folder.dir.path(), {"*.wav"});
    };
    const Outcome undone = folder.undo(disk);
    const Files left = folder.dir.files();
    EXPECT_TRUE(shortRecordingKept(left)) << saidOf(left);
    EXPECT_EQ(undone.kind, Outcome::Kind::kRestored) << undone.reason << "\n" << beside.output;
    if (undone.kind == Outcome::Kind::kRestored) {
      EXPECT_EQ(saidOf(left), saidOf(shortRecordingOriginal()))
          << "said restored over: " << beside.output;
    }
    EXPECT_EQ(beside.output.find(" OK."), std::string::npos) << beside.output;
    // Whatever either said, one more undo takes the folder back whole.
    const RunResult again = runKorvane(folder.dir.path(), {"--undo", "*.wav"});
    EXPECT_EQ(saidOf(folder.dir.files()), saidOf(shortRecordingOriginal())) << again.output;
  }
}

// A disk that says each rename was done and leaves the names as they were: a step whose system
// call lied, or a mutator that took another step than its row's.
class LyingDisk : public FailingDisk {
 public:
  LyingDisk() : FailingDisk(-1, 0, Renames::kNoLinks) {}
  platform::Changed renameNoReplace(const platform::Folder& folder, const std::string& from,
                                    const std::string& to) override {
    // The temporary is named truly, so that the run comes to the steps of the table.
    if (from == platform::scratchName(to)) return FailingDisk::renameNoReplace(folder, from, to);
    return {};
  }
};

// Every step checks where the names are once it is taken, against the state its row says it
// reached; a debug build stops at the first contradiction rather than go on from a state that is
// not the one it stands in.
TEST(FailedStepsDeathTest, AStepSaidDoneThatIsNotStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "an optimised build (NDEBUG) does not check the state a step reached; the "
                  "sanitize build runs this test";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    Folder folder;
    LyingDisk disk;
    EXPECT_DEATH(folder.convert(disk), "a step left the names where its row does not say");
  }
  {
    Folder folder;
    ASSERT_EQ(folder.convert().kind, Outcome::Kind::kConverted);
    LyingDisk disk;
    EXPECT_DEATH(folder.undo(disk), "a step left the names where its row does not say");
  }
#endif
}

}  // namespace
}  // namespace korvane
