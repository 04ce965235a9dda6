// The last steps of a conversion on real files: the result goes in only if the input's name
// still names the file that was read, unchanged; each of the table's steps leaves what observe()
// tells a kill there left, and from each the steps back give the folder back as it was.
#include "in_place/place_result.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "in_place/observe.h"
#include "in_place/settle.h"
#include "pipeline/content_hash.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace korvane {
namespace {

const std::string kRecording = "the recording as it was read";
// A result begins where the temporary's mark stood: a PCM header, then its samples.
const std::string kResult = pcmHeaderFor(14) + "its conversion";

struct ChangeRow {
  std::string what;
  std::function<void(const ScratchDir&)> change;
  std::map<std::string, std::string> after;  // every file afterwards
};

void PrintTo(const ChangeRow& row, std::ostream* os) {
  *os << row.what;
}

// The recording's bytes as they were read, compared again as a run compares them.
class ReadContent : public ContentCheck {
 public:
  explicit ReadContent(int fd) : fd_(fd) {
    platform::FileInfo info;
    EXPECT_TRUE(platform::describeOpen(fd, info));
    size_ = info.size;
    EXPECT_TRUE(hashFileRange(fd, 0, size_, hash_));
  }
  platform::Done readAgain() const override {
    ContentHash again;
    platform::Done read = hashFileRange(fd_, 0, size_, again);
    if (read && again.value() != hash_.value()) read.failure = platform::Failure::kOther;
    return read;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
  ContentHash hash_;
};

// A recording, described as korvane does when it opens it, and its result written as korvane
// writes it.
struct Scene {
  platform::Folder folder;
  platform::FileInfo info{};
  Temporary temporary;
  platform::File recording;
  std::unique_ptr<ReadContent> written;
  ~Scene() { platform::closeFolder(folder); }
};

void recordingAndResult(const ScratchDir& dir, Scene& scene) {
  writeFile(dir / "a.wav", kRecording);
  ASSERT_EQ(platform::openFolder(dir.path() + "/", scene.folder), platform::FolderStatus::kOpened);
  // Held open, its bytes hashed as they were read, as a run holds its recording.
  platform::Opened opened = platform::openInput(scene.folder, "a.wav");
  scene.recording = std::move(opened.file);
  scene.info = opened.info;
  ASSERT_TRUE(scene.recording.valid());
  scene.written = std::make_unique<ReadContent>(scene.recording.get());
  RecordingId id;
  ASSERT_TRUE(identify(scene.recording.get(), scene.info, id));
  ASSERT_EQ(scene.temporary.create(scene.folder, "a.pcm", id).failure, platform::Failure::kNone);
  const std::string body = kResult.substr(kMarkBytes);
  ASSERT_TRUE(platform::writeAll(scene.temporary.fd(), body.data(), body.size()));
  uint8_t header[kPcmHeaderBytes];
  std::memcpy(header, kResult.data(), sizeof header);
  ASSERT_TRUE(
      scene.temporary.complete(header, kResult.size() - sizeof header, "a.wav", scene.info));
}

class InputChanged : public testing::TestWithParam<ChangeRow> {};

TEST_P(InputChanged, AbandonsTheResultAndRenamesNothing) {
  ScratchDir dir;
  Scene scene;
  recordingAndResult(dir, scene);
  GetParam().change(dir);
  testing::internal::CaptureStdout();
  const Outcome outcome = placeResult(scene.folder, namesOf("a.wav", "a.pcm"), scene.temporary,
                                      scene.info, *scene.written);
  // Said by the reporter, from the outcome alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(outcome.kind, Outcome::Kind::kChangedMeanwhile);
  EXPECT_EQ(outcome.file, dir / "a.wav");
  EXPECT_EQ(outcome.keptAs, "");
  EXPECT_EQ(dir.files(), GetParam().after);
}

void setModified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChanged,
    testing::Values(
        ChangeRow{"ReplacedByAnotherFile",
                  [](const ScratchDir& dir) {
                    writeFile(dir / "other", kRecording);
                    ASSERT_EQ(rename((dir / "other").c_str(), (dir / "a.wav").c_str()), 0);
                  },
                  {{"a.wav", kRecording}}},
        ChangeRow{"Grown",
                  [](const ScratchDir& dir) { writeFile(dir / "a.wav", kRecording + "!"); },
                  {{"a.wav", kRecording + "!"}}},
        ChangeRow{"RewrittenInPlace",
                  [](const ScratchDir& dir) {
                    writeFile(dir / "a.wav", "THE RECORDING AS IT WAS READ");
                    setModified(dir / "a.wav", 1000000000);
                  },
                  {{"a.wav", "THE RECORDING AS IT WAS READ"}}},
        // Its size and times put back while a name is added elsewhere, which hides the change
        // of its change time.
        ChangeRow{"RewrittenWithItsTimesPutBackWhileLinked",
                  [](const ScratchDir& dir) {
                    struct stat before;
                    ASSERT_EQ(stat((dir / "a.wav").c_str(), &before), 0);
                    const int fd = open((dir / "a.wav").c_str(), O_WRONLY);
                    ASSERT_GE(fd, 0);
                    ASSERT_EQ(pwrite(fd, "T", 1, 0), 1);
                    close(fd);
                    ASSERT_EQ(link((dir / "a.wav").c_str(), (dir / "elsewhere").c_str()), 0);
                    const timespec times[2] = {before.st_atim, before.st_mtim};
                    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.wav").c_str(), times, 0), 0);
                  },
                  {{"a.wav", "The recording as it was read"},
                   {"elsewhere", "The recording as it was read"}}},
        ChangeRow{"Removed", [](const ScratchDir& dir) { unlink((dir / "a.wav").c_str()); }, {}},
        ChangeRow{"ReplacedByALink",
                  [](const ScratchDir& dir) {
                    ASSERT_EQ(rename((dir / "a.wav").c_str(), (dir / "kept").c_str()), 0);
                    ASSERT_EQ(symlink("kept", (dir / "a.wav").c_str()), 0);
                  },
                  {{"kept", kRecording}}}),
    [](const auto& info) { return info.param.what; });

TEST(InputUnchanged, ResultTakesItsNameAndTheInputItsBackupName) {
  ScratchDir dir;
  Scene scene;
  recordingAndResult(dir, scene);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(placeResult(scene.folder, namesOf("a.wav", "a.pcm"), scene.temporary, scene.info,
                           *scene.written)
                   .ended());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::map<std::string, std::string> expected = {{"a.wav", kResult}, {"a.voc", kRecording}};
  EXPECT_EQ(dir.files(), expected);
}

// The table itself, taken on real files: from the written temporary, forward in each order and
// back from wherever a run can stand.
std::vector<Step> walk(State from, Direction direction, Order order) {
  std::vector<Step> steps;
  for (State state = from; steps.size() < 16;) {
    const Step step = nextOwn(state, direction, order);
    if (step == Step::kNone) break;
    steps.push_back(step);
    const State to = reached(state, step);
    // Every step the table gives is one of the listed transitions.
    EXPECT_NE(to, state) << "step " << static_cast<int>(step) << " at " << static_cast<int>(state)
                         << " is no listed transition";
    if (to == state) break;
    state = to;
  }
  return steps;
}

TEST(OwnTransitions, ForwardPutsTheResultInPlaceAndBackLeavesNothingFromAnyState) {
  for (const Order order : {Order::kLinkAndExchange, Order::kRenameInTurn}) {
    State state = State::kWriting;
    for (const Step step : walk(State::kWriting, Direction::kForward, order)) {
      state = reached(state, step);
    }
    EXPECT_EQ(state, State::kClean);
  }
  for (const Row& row : kRows) {
    if (row.origin != Origin::kOwn) continue;
    for (const State from : {row.from, row.to}) {
      State state = from;
      for (const Step step : walk(from, Direction::kBack, Order::kLinkAndExchange)) {
        state = reached(state, step);
      }
      EXPECT_EQ(state, State::kClean) << "back from " << static_cast<int>(from);
    }
  }
}

// docs/safety.md's table of the states a kill can leave says, of each state, the steps the
// next run takes: the table's rows, no more (an undo's own way back may be named beside them)
// and no fewer. Every state of the rows is in it.
std::vector<std::string> ticked(const std::string& cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos;
       open = cell.find('`', cell.find('`', open + 1) + 1)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(cell.substr(open + 1, close - open - 1));
  }
  return names;
}

TEST(OwnTransitions, SafetyNotesDescribeTheRowsOfEveryLeftoverState) {
  const std::string doc = readFile(std::string(KORVANE_TEST_DATA) + "/../../docs/safety.md");
  const size_t table = doc.find("| state | the row above | step | the next run |");
  ASSERT_NE(table, std::string::npos);
  const std::map<std::string, State> states = {
      {"kClean", State::kClean},
      {"kLiveRun", State::kLiveRun},
      {"kScratchLeft", State::kScratchLeft},
      {"kWriting", State::kWriting},
      {"kResultBesideOriginal", State::kResultBesideOriginal},
      {"kAfterBackupLink", State::kAfterBackupLink},
      {"kAfterExchange", State::kAfterExchange},
      {"kOriginalAtTemporary", State::kOriginalAtTemporary},
      {"kInsideLastRename", State::kInsideLastRename},
      {"kResultMarked", State::kResultMarked},
      {"kAwaitingItsName", State::kAwaitingItsName},
      {"kClaimAtBackup", State::kClaimAtBackup},
      {"kClaimAtTemporary", State::kClaimAtTemporary},
      {"kClaimAtRecording", State::kClaimAtRecording},
      {"kForeign", State::kForeign},
      {"kScratchInTheWay", State::kScratchInTheWay},
      {"kNameTooLong", State::kNameTooLong}};
  const std::map<std::string, Step> steps = {{"kNone", Step::kNone},
                                             {"kRefuse", Step::kRefuse},
                                             {"kCloseRecordingFirst", Step::kCloseRecordingFirst},
                                             {"kRemoveScratch", Step::kRemoveScratch},
                                             {"kRemoveTemporary", Step::kRemoveTemporary},
                                             {"kRemoveBackupLink", Step::kRemoveBackupLink},
                                             {"kRemoveSecondName", Step::kRemoveSecondName},
                                             {"kCutMark", Step::kCutMark},
                                             {"kNameBackup", Step::kNameBackup},
                                             {"kNameResult", Step::kNameResult},
                                             {"kRemoveBackupClaim", Step::kRemoveBackupClaim},
                                             {"kRemoveTemporaryClaim", Step::kRemoveTemporaryClaim},
                                             {"kRemoveRecordingClaim", Step::kRemoveRecordingClaim},
                                             {"kUnnameResult", Step::kUnnameResult},
                                             {"kNameOriginal", Step::kNameOriginal},
                                             {"kRemoveResult", Step::kRemoveResult}};
  std::set<State> described;
  for (size_t at = doc.find('\n', table) + 1; at < doc.size() && doc[at] == '|';
       at = doc.find('\n', at) + 1) {
    const std::string line = doc.substr(at, doc.find('\n', at) - at);
    std::vector<std::string> cells;
    for (size_t bar = 0, nextBar; (nextBar = line.find('|', bar + 1)) != std::string::npos;
         bar = nextBar) {
      cells.push_back(line.substr(bar + 1, nextBar - bar - 1));
    }
    if (cells.size() < 3 || cells[0].find("---") != std::string::npos) continue;
    const std::vector<std::string> saidNames = ticked(cells[2]);
    std::set<Step> said;
    for (const std::string& name : saidNames) {
      ASSERT_EQ(steps.count(name), 1u) << name << " in " << line;
      said.insert(steps.at(name));
    }
    std::set<Step> forward;
    std::set<Step> any;
    for (const std::string& name : ticked(cells[0])) {
      ASSERT_EQ(states.count(name), 1u) << name;
      const State state = states.at(name);
      described.insert(state);
      for (const Row& row : kRows) {
        if (row.from != state || row.origin != Origin::kLeftover) continue;
        any.insert(row.step);
        if (row.direction == Direction::kForward) forward.insert(row.step);
      }
    }
    for (const Step step : forward) EXPECT_EQ(said.count(step), 1u) << "missing from: " << line;
    for (const Step step : said) EXPECT_EQ(any.count(step), 1u) << "no such row: " << line;
  }
  for (const Row& row : kRows) {
    if (row.origin == Origin::kLeftover) {
      EXPECT_EQ(described.count(row.from), 1u) << "state " << static_cast<int>(row.from);
    }
  }
}

struct OwnRow {
  const char* what;
  Order order;
  size_t stepsTaken;   // of the order's forward walk
  State left;          // what a kill there leaves, as the next run observes it
  bool resultInPlace;  // where the next run then leaves the names
};

void PrintTo(const OwnRow& row, std::ostream* os) {
  *os << row.what;
}

// Takes the first `count` steps of the order's forward walk, each checked to reach the state the
// table lists and to be refused nothing.
State stepForward(Scene& scene, const Names& names, Order order, size_t count) {
  const OwnResult own = {scene.folder, names,          scene.temporary,
                         scene.info,   *scene.written, platform::systemDisk()};
  State state = State::kWriting;
  const std::vector<Step> steps = walk(State::kWriting, Direction::kForward, order);
  EXPECT_LE(count, steps.size());
  for (size_t i = 0; i < count && i < steps.size(); ++i) {
    const Applied applied = apply(steps[i], state, Target::ownResult(own));
    EXPECT_FALSE(applied.unsupported);
    EXPECT_FALSE(applied.failure.ended()) << applied.failure.reason;
    EXPECT_EQ(applied.reached, reached(state, steps[i]));
    state = applied.reached;
  }
  return state;
}

class OwnSteps : public testing::TestWithParam<OwnRow> {};

TEST_P(OwnSteps, LeaveWhatObserveTellsAndWhatTheNextRunSettles) {
  ScratchDir dir;
  Scene scene;
  recordingAndResult(dir, scene);
  const Names names = namesOf("a.wav", "a.pcm");
  const State state = stepForward(scene, names, GetParam().order, GetParam().stepsTaken);
  // Killed here: its handles go, its files stay.
  scene.temporary.release();
  scene.recording.close();
  platform::Opened opened = platform::openInput(scene.folder, "a.wav");
  const OpenRecording recording = {opened.file.get(), opened.info};
  const OpenRecording* open = opened.file.valid() ? &recording : nullptr;
  const State seen = observe(scene.folder, names, open).state;
  EXPECT_EQ(seen, GetParam().left);
  // The run's own kWriting is any temporary beside its recording; observe tells the whole one
  // without a backup apart, as an undo leaves it before its last step.
  if (state != State::kClean) {
    EXPECT_EQ(seen, state == State::kWriting ? State::kResultBesideOriginal : state);
  }
  QuietEvents quiet;
  Settled settled = settle(scene.folder, names, open, quiet);
  EXPECT_FALSE(settled.failure.ended()) << settled.failure.reason;
  opened.file.close();
  settled = settle(scene.folder, names, nullptr, quiet);
  EXPECT_FALSE(settled.failure.ended()) << settled.failure.reason;
  const std::map<std::string, std::string> expected =
      GetParam().resultInPlace
          ? std::map<std::string, std::string>{{"a.wav", kResult}, {"a.voc", kRecording}}
          : std::map<std::string, std::string>{{"a.wav", kRecording}};
  EXPECT_EQ(settled.state, State::kClean);
  EXPECT_EQ(dir.files(), expected);
}

TEST_P(OwnSteps, TakenBackLeaveTheFolderAsItWas) {
  ScratchDir dir;
  Scene scene;
  recordingAndResult(dir, scene);
  const Names names = namesOf("a.wav", "a.pcm");
  State state = stepForward(scene, names, GetParam().order, GetParam().stepsTaken);
  if (state == State::kClean) return;  // done: an undo's to take back
  const OwnResult own = {scene.folder, names,          scene.temporary,
                         scene.info,   *scene.written, platform::systemDisk()};
  for (Step step = nextOwn(state, Direction::kBack, GetParam().order); step != Step::kNone;
       step = nextOwn(state, Direction::kBack, GetParam().order)) {
    const Applied applied = apply(step, state, Target::ownResult(own));
    ASSERT_FALSE(applied.failure.ended()) << applied.failure.reason;
    EXPECT_EQ(applied.reached, reached(state, step));
    state = applied.reached;
  }
  EXPECT_EQ(state, State::kClean);
  EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"a.wav", kRecording}}));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OwnSteps,
    testing::Values(
        OwnRow{"Written", Order::kLinkAndExchange, 0, State::kResultBesideOriginal, false},
        OwnRow{"BackupLinked", Order::kLinkAndExchange, 1, State::kAfterBackupLink, false},
        OwnRow{"Exchanged", Order::kLinkAndExchange, 2, State::kAfterExchange, true},
        OwnRow{"SecondNameRemoved", Order::kLinkAndExchange, 3, State::kResultMarked, true},
        OwnRow{"MarkCut", Order::kLinkAndExchange, 4, State::kClean, true},
        OwnRow{"RenamedToBackup", Order::kRenameInTurn, 1, State::kAwaitingItsName, true},
        OwnRow{"ResultNamed", Order::kRenameInTurn, 2, State::kResultMarked, true},
        OwnRow{"MarkCutInTurn", Order::kRenameInTurn, 3, State::kClean, true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace korvane
