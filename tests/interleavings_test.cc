// Two runs over one recording at once, taken through every order of their changes to the
// folder: each run is a thread of this process whose every change (and its start) waits for
// its turn, and only one run goes on at a time, so an order is the same whenever it is taken.
// The orders are tried depth first. After each order: the original under one of its names, a
// user's file as it was, no run that said "converted" or "restored" over a folder that was not
// so when it said it, and one more plain run leaves the folder at rest.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_file.h"
#include "convert/undo_file.h"
#include "platform/disk.h"
#include "platform/folder.h"
#include "platform/signals.h"
#include "test_support.h"

namespace korvane {
namespace {

// Lets one run at a time go on: a run waits at each gate until the test picks it.
class Turns {
 public:
  static constexpr int kRuns = 2;

  void gate(int run) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_[run] = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return chosen_ == run; });
    chosen_ = -1;
    waiting_[run] = false;
  }
  void finished(int run, std::function<void()> atTheEnd) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Looked at while the other run still waits at its gate: what this one left, alone.
    atTheEnd();
    done_[run] = true;
    changed_.notify_all();
  }
  // Waits until each run waits at a gate or is done; the runs that wait, in order. False where a
  // run neither reached a gate nor ended in time.
  bool waitingRuns(std::vector<int>& runs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool settled = changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (int run = 0; run < kRuns; ++run) {
        if (!waiting_[run] && !done_[run]) return false;
      }
      return chosen_ == -1;
    });
    runs.clear();
    for (int run = 0; run < kRuns; ++run) {
      if (waiting_[run]) runs.push_back(run);
    }
    return settled;
  }
  void choose(int run) {
    std::unique_lock<std::mutex> lock(mutex_);
    chosen_ = run;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_[kRuns] = {};
  bool done_[kRuns] = {};
  int chosen_ = -1;
};

// The system's disk, each change taken only in the run's turn, offering `renames`.
class TurnDisk : public platform::Disk {
 public:
  TurnDisk(Turns& turns, int run, Renames renames) : turns_(turns), run_(run), renames_(renames) {}
  platform::Created createOutput(const platform::Folder& folder, const std::string& name,
                                 const void* first, size_t size) override {
    if (unnamedFilesUnsupported(renames_)) return madeOnlyByName();
    turns_.gate(run_);
    return platform::systemDisk().createOutput(folder, name, first, size);
  }
  platform::Created createScratch(const platform::Folder& folder, const std::string& name,
                                  const void* first, size_t size) override {
    turns_.gate(run_);
    return platform::systemDisk().createScratch(folder, name, first, size);
  }
  platform::Changed renameNoReplace(const platform::Folder& folder, const std::string& from,
                                    const std::string& to) override {
    if (refusingRenameUnsupported(renames_)) return {platform::MoveStatus::kUnsupported, ""};
    turns_.gate(run_);
    return platform::systemDisk().renameNoReplace(folder, from, to);
  }
  platform::Opened claimName(const platform::Folder& folder, const std::string& name,
                             const void* bytes, size_t size) override {
    turns_.gate(run_);
    return platform::systemDisk().claimName(folder, name, bytes, size);
  }
  platform::Changed renameOnto(const platform::Folder& folder, const std::string& from,
                               const std::string& to) override {
    turns_.gate(run_);
    return platform::systemDisk().renameOnto(folder, from, to);
  }
  platform::Changed linkNoReplace(const platform::Folder& folder, const std::string& from,
                                  const std::string& to) override {
    if (linksUnsupported(renames_)) return {platform::MoveStatus::kUnsupported, ""};
    turns_.gate(run_);
    return platform::systemDisk().linkNoReplace(folder, from, to);
  }
  platform::Changed exchangeNames(const platform::Folder& folder, const std::string& a,
                                  const std::string& b) override {
    if (exchangeUnsupported(renames_)) return {platform::MoveStatus::kUnsupported, ""};
    turns_.gate(run_);
    return platform::systemDisk().exchangeNames(folder, a, b);
  }
  platform::Changed removeFile(const platform::Folder& folder, const std::string& name) override {
    turns_.gate(run_);
    return platform::systemDisk().removeFile(folder, name);
  }
  platform::Changed truncateFile(int fd, uint64_t size) override {
    turns_.gate(run_);
    return platform::systemDisk().truncateFile(fd, size);
  }
  platform::Changed writeAt(int fd, const void* bytes, size_t length, uint64_t offset) override {
    turns_.gate(run_);
    return platform::systemDisk().writeAt(fd, bytes, length, offset);
  }

 private:
  Turns& turns_;
  int run_;
  Renames renames_;
};

enum class Kind { kConvert, kUndo };

const char* nameOf(Kind kind) {
  return kind == Kind::kConvert ? "conversion" : "undo";
}

// What a run's outcome promises of the recording's and the backup's names when it is said, or ""
// where it promises nothing. The temporary name may hold the other run's file, which is live.
std::string promiseBroken(const Outcome& outcome, const Files& files) {
  const auto at = [&files](const char* name) {
    const auto found = files.find(name);
    return found != files.end() ? found->second : std::string("(nothing)");
  };
  const std::string recording = readFixture("sox_short.wav");
  switch (outcome.kind) {
    case Outcome::Kind::kConverted:
    case Outcome::Kind::kLeftoverFinished:
      return at("a.wav") == expectedOutput("sox_short") && at("a.voc") == recording
                 ? ""
                 : "said converted";
    case Outcome::Kind::kRestored:
    case Outcome::Kind::kRestoredResultKept:
    case Outcome::Kind::kRestoredResultNotRemoved:
      return at("a.wav") == recording ? "" : "said restored";
    default:
      return "";
  }
}

struct Pair {
  Kind first;
  Kind second;
  bool startConverted;
};

// Takes the two runs through the order `choices` gives, as far as it goes, then the first run
// waiting at each later turn; records at each turn how many runs could go on.
struct Order {
  std::vector<int> choices;
  std::vector<int> waiting;
};

void takeOrder(const Pair& pair, Renames renames, Order& order, std::string& trace) {
  ScratchDir dir;
  for (const auto& [name, bytes] :
       pair.startConverted ? shortRecordingConverted() : shortRecordingOriginal()) {
    writeFile(dir / name, bytes);
  }
  platform::Folder folder;
  ASSERT_EQ(platform::openFolder(dir.path() + "/", folder), platform::FolderStatus::kOpened);
  Turns turns;
  const Kind kinds[Turns::kRuns] = {pair.first, pair.second};
  std::thread runs[Turns::kRuns];
  for (int run = 0; run < Turns::kRuns; ++run) {
    runs[run] = std::thread([&, run] {
      platform::becomeJob(run + 1);
      Pipeline pipeline;
      QuietEvents quiet;
      TurnDisk disk(turns, run, renames);
      turns.gate(run);
      const Outcome outcome =
          kinds[run] == Kind::kConvert
              ? convertFile(folder, "a.wav", pipeline, quiet, Durability::kCached, disk)
              : undoFile(folder, "a.wav", pipeline, quiet, disk);
      turns.finished(run, [&] {
        const Files files = dir.files();
        const std::string broken = promiseBroken(outcome, files);
        EXPECT_EQ(broken, "") << "the " << nameOf(kinds[run]) << " (run " << run << ", outcome "
                              << static_cast<int>(outcome.kind) << "), " << trace << ": "
                              << saidOf(files);
        EXPECT_TRUE(shortRecordingKept(files)) << trace << ": " << saidOf(files);
      });
    });
  }
  std::vector<int> waiting;
  for (size_t turn = 0;; ++turn) {
    const bool settled = turns.waitingRuns(waiting);
    EXPECT_TRUE(settled) << "a run neither took a step nor ended: " << trace;
    if (!settled || waiting.empty()) break;
    if (turn >= order.choices.size()) order.choices.push_back(0);
    if (turn >= order.waiting.size()) order.waiting.push_back(static_cast<int>(waiting.size()));
    const int run = waiting[static_cast<size_t>(order.choices[turn]) % waiting.size()];
    trace += std::to_string(run);
    turns.choose(run);
  }
  for (std::thread& run : runs) run.join();
  platform::closeFolder(folder);
  const Files left = dir.files();
  EXPECT_TRUE(shortRecordingKept(left)) << trace << ": " << saidOf(left);
  // The next plain run, of the second run's kind, as a user starts it, leaves the folder at rest.
  const RunResult again = runKorvane(dir.path(), pair.second == Kind::kUndo
                                                     ? std::vector<std::string>{"--undo", "*.wav"}
                                                     : std::vector<std::string>{"*.wav"});
  const Files settled = dir.files();
  EXPECT_TRUE(settled ==
              (pair.second == Kind::kUndo ? shortRecordingOriginal() : shortRecordingConverted()))
      << trace << " then a plain " << nameOf(pair.second) << ": " << saidOf(settled) << "\n"
      << again.output;
}

// The next order depth first: the last turn with a run not yet tried takes it, and the turns
// after it start again from the first. False once every order has been taken.
bool nextOrder(Order& order) {
  while (!order.choices.empty()) {
    const size_t last = order.choices.size() - 1;
    if (order.choices[last] + 1 < order.waiting[last]) {
      ++order.choices[last];
      order.waiting.resize(last + 1);
      return true;
    }
    order.choices.pop_back();
    order.waiting.pop_back();
  }
  return false;
}

TEST(Interleavings, TwoRunsInEveryOrderKeepEveryPromise) {
  const Pair pairs[] = {{Kind::kConvert, Kind::kConvert, false},
                        {Kind::kConvert, Kind::kUndo, false},
                        {Kind::kConvert, Kind::kUndo, true},
                        {Kind::kUndo, Kind::kUndo, true}};
#ifdef KORVANE_UNDER_EMULATOR
  // Under qemu-i386 the test hung twice in a child of its fork, after the hundreds of orders of
  // the kinds without links (each ends in a plain run of its own): the 32-bit build takes the
  // kinds with links, whose orders it took before; the others are the native build's.
  const Renames kinds[] = {Renames::kAll, Renames::kLinkThenUnlink};
#else
  const Renames kinds[] = {Renames::kAll, Renames::kLinkThenUnlink, Renames::kNoLinks,
                           Renames::kClaims};
#endif
  for (const Pair& pair : pairs) {
    for (const Renames renames : kinds) {
      int orders = 0;
      Order order;
      do {
        std::string trace = std::string(nameOf(pair.first)) + " (0) and " + nameOf(pair.second) +
                            " (1) from the " + (pair.startConverted ? "converted" : "original") +
                            " folder (" + nameOf(renames) + "), order ";
        takeOrder(pair, renames, order, trace);
        ++orders;
        ASSERT_LT(orders, 2000) << "more orders than two runs' steps can make";
      } while (nextOrder(order) && !HasFailure());
      RecordProperty(std::string(nameOf(pair.first)) + "+" + nameOf(pair.second) +
                         (pair.startConverted ? " converted" : " original") + " " + nameOf(renames),
                     orders);
    }
  }
}

}  // namespace
}  // namespace korvane
