#include "in_place/settle.h"

#include "in_place/apply.h"

namespace korvane {

namespace {

// Each step removes a name or moves one, so a folder no other run touches is at rest within a
// few rounds; one that keeps changing is a live run's.
constexpr int kMostRounds = 8;

}  // namespace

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
      settled.backupFree = seen.backupFree;
      step = next(seen.state, holding, direction);
      // The result's removal waits for its comparison with the original, the undo's own.
      if (step == Step::kNone || step == Step::kRefuse || step == Step::kCloseRecordingFirst ||
          step == Step::kRemoveResult) {
        return settled;
      }
      settled.failure =
          apply(step, seen.state, Target::leftover(folder, names, events, disk)).failure;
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
