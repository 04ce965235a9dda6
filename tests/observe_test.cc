// What a run observes at a recording's names, in process and in milliseconds: every state a kill
// can leave, made as the run makes it (marks, links), and the files beside a recording that look
// like them but are someone else's; then the step each state takes and where settling leaves
// the folder. The whole-process tests and the fault sweep kill real runs; these show that
// observation alone tells each state from its near-misses.
#include "in_place/observe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "in_place/mark.h"
#include "in_place/settle.h"
#include "platform/file_io.h"
#include "platform/folder.h"
#include "test_support.h"

namespace korvane {
namespace {

// The recording "a.wav" and the names beside it, in a scratch folder.
class Beside {
 public:
  Beside() { writeFile(dir_ / "a.wav", readFixture("sox_short.wav")); }
  ~Beside() {
    recording_.close();
    held_.close();
    platform::closeFolder(folder_);
  }

  std::string path(const std::string& name) const { return dir_ / name; }
  std::map<std::string, std::string> files() const { return dir_.files(); }

  // The mark a run writes for the recording now at `name`, with `nameLength` (of the name that
  // stands before it at a result's end).
  std::string markOf(const std::string& name, uint16_t nameLength = 0) const {
    const platform::Opened opened = platform::openInput(folder(), name);
    RecordingId id{};
    EXPECT_TRUE(opened.file.valid() && identify(opened.file.get(), opened.info, id));
    uint8_t mark[kMarkBytes];
    writeMark(id, nameLength, mark);
    return std::string(reinterpret_cast<const char*>(mark), sizeof mark);
  }

  // The mark Korvane 1.1 and 1.2 wrote for the recording now at `name`, made here by hand as
  // they made it: magic "KRVNtemp", its size, its time, FNV-1a of its first and last 64 KiB.
  std::string earlierMarkOf(const std::string& name, uint16_t nameLength = 0) const {
    const std::string bytes = readFile(path(name));
    const size_t piece = std::min<size_t>(bytes.size(), 64 * 1024);
    uint64_t hash = 0xcbf29ce484222325u;
    for (const std::string& part : {bytes.substr(0, piece), bytes.substr(bytes.size() - piece)}) {
      for (const char c : part) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
    }
    const auto le = [](uint64_t value, int count) {
      std::string out;
      for (int i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i));
      return out;
    };
    std::string mark =
        "KRVNtemp" + le(bytes.size(), 8) + std::string(12, '\0') + le(hash, 8) + le(nameLength, 2);
    mark.resize(kMarkBytes, '\0');
    return mark;
  }

  // A whole result of the recording at `original`, ending in its trailer unless `cut`.
  std::string resultOf(const std::string& original, bool cut = false) const {
    const std::string samples(400, '\x11');
    std::string result = pcmHeaderFor(static_cast<uint32_t>(samples.size())) + samples;
    if (!cut) result += "a.wav" + markOf(original, 5);
    return result;
  }

  void link(const std::string& from, const std::string& to) const {
    ASSERT_EQ(::link(path(from).c_str(), path(to).c_str()), 0);
  }

  // Holds `name` as a live run holds its temporary.
  void hold(const std::string& name) {
    held_ = std::move(platform::openInput(folder(), name).file);
    ASSERT_TRUE(held_.valid());
    ASSERT_EQ(platform::lockExclusive(held_.get()), platform::LockStatus::kLocked);
  }

  // What a run that has the recording open observes.
  State observeOpen(const std::string& temporaryName = "a.pcm") {
    openRecording();
    EXPECT_TRUE(recording_.valid());
    const OpenRecording recording = {recording_.get(), input_};
    return observe(folder(), namesOf("a.wav", temporaryName), &recording).state;
  }

  // What a run that holds nothing observes by name, as before the matches are converted.
  State observeByName() { return observe(folder(), namesOf("a.wav", "a.pcm"), nullptr).state; }

  // Settles the names as a run does: with the recording open, then, for a marked result, by
  // name once it is closed.
  Settled settleAsARun(ConversionEvents& events) {
    const Names names = namesOf("a.wav", "a.pcm");
    openRecording();
    if (!recording_.valid()) return settle(folder(), names, nullptr, events);
    const OpenRecording recording = {recording_.get(), input_};
    Settled settled = settle(folder(), names, &recording, events);
    if (settled.state != State::kResultMarked) return settled;
    recording_.close();
    const bool finishedBefore = settled.finished;
    settled = settle(folder(), names, nullptr, events);
    settled.finished = settled.finished || finishedBefore;
    return settled;
  }

 private:
  const platform::Folder& folder() const {
    if (folder_.fd < 0) platform::openFolder(dir_.path() + "/", folder_);
    return folder_;
  }

  ScratchDir dir_;
  mutable platform::Folder folder_;
  void openRecording() {
    platform::Opened opened = platform::openInput(folder(), "a.wav");
    input_ = opened.info;
    recording_ = std::move(opened.file);
  }

  platform::FileInfo input_{};
  platform::File recording_;
  platform::File held_;
};

struct StateRow {
  const char* what;
  std::function<void(Beside&)> make;
  State expected;
  const char* temporaryName;
};

void PrintTo(const StateRow& row, std::ostream* os) {
  *os << row.what;
}

class TemporaryStates : public testing::TestWithParam<StateRow> {};

TEST_P(TemporaryStates, AreObserved) {
  Beside files;
  GetParam().make(files);
  const std::string before = readFile(files.path("a.wav"));
  EXPECT_EQ(files.observeOpen(GetParam().temporaryName), GetParam().expected);
  // Observing changes nothing.
  EXPECT_EQ(readFile(files.path("a.wav")), before);
}

const std::string kSamples(300, '\x22');
// A temporary name whose scratch name (".….pcm.korvane") is longer than a name may be.
const std::string kLongTemporary = std::string(246, 'x') + ".pcm";

INSTANTIATE_TEST_SUITE_P(
    Kills, TemporaryStates,
    testing::Values(
        StateRow{"Nothing", [](Beside&) {}, State::kClean, "a.pcm"},
        StateRow{"KilledWhileWriting",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples); },
                 State::kWriting, "a.pcm"},
        // A copy that keeps no times (`cp` without -p, rsync without -t, exFAT's 10 ms), or a
        // `touch`: the mark rests on the recording's size and content, which every copy keeps.
        // Left by Korvane 1.1 or 1.2, whose marks hash byte by byte.
        StateRow{"KilledWhileWritingByAnEarlierVersion",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.earlierMarkOf("a.wav") + kSamples); },
                 State::kWriting, "a.pcm"},
        StateRow{"KilledBeforeTheMarkWasCutByAnEarlierVersion",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"),
                             b.resultOf("a.voc", true) + "a.wav" + b.earlierMarkOf("a.voc", 5));
                 },
                 State::kResultMarked, "a.pcm"},
        StateRow{"EarlierMarkOfAnotherRecording",
                 [](Beside& b) {
                   writeFile(b.path("other.wav"), readFixture("sox_stereo.wav"));
                   writeFile(b.path("a.pcm"), b.earlierMarkOf("other.wav") + kSamples);
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"KilledWhileWritingThenTheRecordingsTimeChanged",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                   const timespec times[2] = {{1000000000, 5000000}, {1000000000, 5000000}};
                   ASSERT_EQ(utimensat(AT_FDCWD, b.path("a.wav").c_str(), times, 0), 0);
                 },
                 State::kWriting, "a.pcm"},
        // Or an undo killed at its last step.
        StateRow{"KilledBeforeTheBackup",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.resultOf("a.wav")); },
                 State::kResultBesideOriginal, "a.pcm"},
        StateRow{"KilledAfterTheBackupLink",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.resultOf("a.wav"));
                   b.link("a.wav", "a.voc");
                 },
                 State::kAfterBackupLink, "a.pcm"},
        StateRow{"KilledAfterTheExchange",
                 [](Beside& b) {
                   b.link("a.wav", "a.voc");
                   b.link("a.wav", "a.pcm");
                   writeFile(b.path("result"), b.resultOf("a.voc"));
                   ASSERT_EQ(rename(b.path("result").c_str(), b.path("a.wav").c_str()), 0);
                 },
                 State::kAfterExchange, "a.pcm"},
        // Then copied by `cp -a` onto exFAT, which cannot make the backup's second name.
        StateRow{"KilledAfterTheExchangeThenCopiedWithoutTheBackup",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                   ASSERT_EQ(rename(b.path("a.voc").c_str(), b.path("a.pcm").c_str()), 0);
                 },
                 State::kOriginalAtTemporary, "a.pcm"},
        // The same, but what stands at the temporary name is not the original the mark names.
        StateRow{"ResultWithoutBackupBesideAnotherRecording",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                   ASSERT_EQ(unlink(b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.pcm"), readFixture("sox_stereo.wav"));
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"KilledInsideTheLastRename",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                   b.link("a.wav", "a.pcm");
                 },
                 State::kInsideLastRename, "a.pcm"},
        StateRow{"KilledBeforeTheMarkWasCut",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                 },
                 State::kResultMarked, "a.pcm"},
        // Another run converted the recording between this run's last look and the naming of
        // its temporary; this one was then killed.
        StateRow{"KilledWhileWritingAfterAnotherRunConvertedTheRecording",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc", true));
                   writeFile(b.path("a.pcm"), b.markOf("a.voc") + kSamples);
                 },
                 State::kWriting, "a.pcm"},
        StateRow{"HeldByALiveRun",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                   b.hold("a.pcm");
                 },
                 State::kLiveRun, "a.pcm"},
        // Where files cannot be made without a name, the temporary is made empty at the scratch
        // name, then given its mark, then named.
        StateRow{"KilledMakingTheScratch",
                 [](Beside& b) { writeFile(b.path(".a.pcm.korvane"), ""); }, State::kScratchLeft,
                 "a.pcm"},
        StateRow{"KilledAfterTheScratchsMark",
                 [](Beside& b) { writeFile(b.path(".a.pcm.korvane"), b.markOf("a.wav")); },
                 State::kScratchLeft, "a.pcm"},
        // Where names can neither be renamed without replacing nor linked, a run claims the
        // name it renames to first.
        StateRow{"KilledAfterClaimingTheBackupName",
                 [](Beside& b) { writeFile(b.path("a.voc"), claimBytes()); }, State::kClaimAtBackup,
                 "a.pcm"},
        StateRow{"BackupNameClaimedByALiveRun",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), claimBytes());
                   b.hold("a.voc");
                 },
                 State::kLiveRun, "a.pcm"},
        // A kill between a claim's creation and its first bytes leaves it empty: it is the
        // run's where what the run was about to rename stands beside it.
        StateRow{"KilledMakingTheBackupsClaimBesideItsTemporary",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.resultOf("a.wav"));
                   writeFile(b.path("a.voc"), "");
                 },
                 State::kClaimAtBackup, "a.pcm"},
        StateRow{"KilledMakingTheTemporarysClaimBesideItsScratch",
                 [](Beside& b) {
                   writeFile(b.path(".a.pcm.korvane"), b.markOf("a.wav"));
                   writeFile(b.path("a.pcm"), "");
                 },
                 State::kClaimAtTemporary, "a.pcm"},
        StateRow{"KilledAfterClaimingTheTemporaryName",
                 [](Beside& b) { writeFile(b.path("a.pcm"), claimBytes()); },
                 State::kClaimAtTemporary, "a.pcm"},
        StateRow{"KilledMakingALongTemporaryInPlace",
                 [](Beside& b) { writeFile(b.path(kLongTemporary), ""); }, State::kWriting,
                 kLongTemporary.c_str()},
        // A copy of the folder that keeps no hard links (`cp -r`, rsync without -H, exFAT)
        // turns a second name into a file of the same bytes.
        StateRow{"KilledAfterTheBackupLinkThenCopied",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.resultOf("a.wav"));
                   writeFile(b.path("a.voc"), readFile(b.path("a.wav")));
                 },
                 State::kAfterBackupLink, "a.pcm"},
        StateRow{"KilledAfterTheExchangeThenCopied",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), readFile(b.path("a.wav")));
                   writeFile(b.path("a.pcm"), readFile(b.path("a.wav")));
                   writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                 },
                 State::kAfterExchange, "a.pcm"},
        StateRow{"ScratchHeldByALiveRun",
                 [](Beside& b) {
                   writeFile(b.path(".a.pcm.korvane"), b.markOf("a.wav"));
                   b.hold(".a.pcm.korvane");
                 },
                 State::kLiveRun, "a.pcm"},
        StateRow{"NameTooLong", [](Beside&) {}, State::kNameTooLong,
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "aaaaaaaaaaaaaaaaaaaa.pcm"}),
    [](const testing::TestParamInfo<StateRow>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    NearMisses, TemporaryStates,
    testing::Values(
        StateRow{"EmptyFile", [](Beside& b) { writeFile(b.path("a.pcm"), ""); }, State::kForeign,
                 "a.pcm"},
        StateRow{"UsersPcmWave",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.resultOf("a.wav", true)); },
                 State::kForeign, "a.pcm"},
        StateRow{"MarkedForAnotherRecording",
                 [](Beside& b) {
                   writeFile(b.path("b.wav"), readFixture("sox_speech.wav"));
                   writeFile(b.path("a.pcm"), b.markOf("b.wav") + kSamples);
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"ResultOfAnotherRecording",
                 [](Beside& b) {
                   writeFile(b.path("b.wav"), readFixture("sox_speech.wav"));
                   writeFile(b.path("a.pcm"), b.resultOf("b.wav"));
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"MarkedForTheRecordingBeforeItChanged",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                   std::string changed = readFile(b.path("a.wav"));
                   changed[60] ^= 1;
                   writeFile(b.path("a.wav"), changed);
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"MarkedForAnotherRecordingAtTheBackupName",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), readFixture("sox_speech.wav"));
                   writeFile(b.path("b.wav"), readFixture("sox_stereo.wav"));
                   writeFile(b.path("a.pcm"), b.markOf("b.wav") + kSamples);
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"MarkCutInHalf",
                 [](Beside& b) {
                   const std::string marked = b.resultOf("a.wav");
                   writeFile(b.path("a.pcm"), marked.substr(0, marked.size() - 1));
                 },
                 State::kForeign, "a.pcm"},
        // A copy of the recording beside it, with no leftover of a run, is a user's backup.
        StateRow{"UsersCopyOfTheRecordingAtTheBackupName",
                 [](Beside& b) { writeFile(b.path("a.voc"), readFile(b.path("a.wav"))); },
                 State::kClean, "a.pcm"},
        StateRow{"UsersCopyOfTheBackupAtTheTemporaryNameBesideAnUnmarkedResult",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), readFile(b.path("a.wav")));
                   writeFile(b.path("a.pcm"), readFile(b.path("a.wav")));
                   writeFile(b.path("a.wav"), b.resultOf("a.voc", true));
                 },
                 State::kForeign, "a.pcm"},
        // An empty file at the backup name with no temporary of the recording beside it is a
        // user's: the recording is refused for it later.
        StateRow{"UsersEmptyFileAtTheBackupName", [](Beside& b) { writeFile(b.path("a.voc"), ""); },
                 State::kClean, "a.pcm"},
        // A claim is exactly its bytes: one more, or a user's file, is someone's.
        StateRow{"ClaimWithMoreAtTheTemporaryName",
                 [](Beside& b) { writeFile(b.path("a.pcm"), claimBytes() + "x"); }, State::kForeign,
                 "a.pcm"},
        // The scratch name is Korvane's only by its mark: a name alone proves nothing.
        StateRow{"UsersFileAtTheScratchName",
                 [](Beside& b) { writeFile(b.path(".a.pcm.korvane"), "notes\n"); },
                 State::kScratchInTheWay, "a.pcm"},
        StateRow{"ScratchMarkedForAnotherRecording",
                 [](Beside& b) {
                   writeFile(b.path("b.wav"), readFixture("sox_speech.wav"));
                   writeFile(b.path(".a.pcm.korvane"), b.markOf("b.wav"));
                 },
                 State::kScratchInTheWay, "a.pcm"},
        StateRow{"FolderAtTheScratchName",
                 [](Beside& b) { ASSERT_EQ(mkdir(b.path(".a.pcm.korvane").c_str(), 0755), 0); },
                 State::kScratchInTheWay, "a.pcm"},
        StateRow{"FifoAtTheScratchName",
                 [](Beside& b) { ASSERT_EQ(mkfifo(b.path(".a.pcm.korvane").c_str(), 0644), 0); },
                 State::kScratchInTheWay, "a.pcm"},
        StateRow{
            "LinkAtTheScratchName",
            [](Beside& b) { ASSERT_EQ(symlink("a.wav", b.path(".a.pcm.korvane").c_str()), 0); },
            State::kScratchInTheWay, "a.pcm"},
        // As after the exchange, but the recording is no result of the original: "a.mp3"
        // beside another recording's leftovers, or a user's hard links.
        StateRow{"BackupAndTemporaryLinkedButRecordingNoResult",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), readFixture("sox_speech.wav"));
                   b.link("a.voc", "a.pcm");
                 },
                 State::kForeign, "a.pcm"},
        // A run cuts the mark only after the original's second name is gone: the same files
        // with the mark cut are a user's link of the backup after a clean conversion.
        StateRow{"UsersLinkOfTheBackupBesideAnUnmarkedResult",
                 [](Beside& b) {
                   b.link("a.wav", "a.voc");
                   b.link("a.wav", "a.pcm");
                   writeFile(b.path("result"), b.resultOf("a.voc", true));
                   ASSERT_EQ(rename(b.path("result").c_str(), b.path("a.wav").c_str()), 0);
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"UsersLinkOfAnUnmarkedResultBesideItsBackup",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc", true));
                   b.link("a.wav", "a.pcm");
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"UsersLinkOfTheRecordingBesideAnyBackup",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), "my notes");
                   b.link("a.wav", "a.pcm");
                 },
                 State::kForeign, "a.pcm"},
        StateRow{"TemporaryALinkOfTheRecordingWithoutBackup",
                 [](Beside& b) { b.link("a.wav", "a.pcm"); }, State::kForeign, "a.pcm"},
        StateRow{"Folder", [](Beside& b) { ASSERT_EQ(mkdir(b.path("a.pcm").c_str(), 0755), 0); },
                 State::kForeign, "a.pcm"},
        StateRow{"SymbolicLinkToAMarkedFile",
                 [](Beside& b) {
                   writeFile(b.path("elsewhere"), b.markOf("a.wav") + kSamples);
                   ASSERT_EQ(symlink("elsewhere", b.path("a.pcm").c_str()), 0);
                 },
                 State::kForeign, "a.pcm"}),
    [](const testing::TestParamInfo<StateRow>& info) { return std::string(info.param.what); });

// A killed run's states as a run observes them by name, holding nothing: before the matches are
// converted, and once it has closed a recording whose result is still marked.
struct ByNameRow {
  const char* what;
  std::function<void(Beside&)> make;
  State expected;
};

void PrintTo(const ByNameRow& row, std::ostream* os) {
  *os << row.what;
}

class ByName : public testing::TestWithParam<ByNameRow> {};

TEST_P(ByName, IsObserved) {
  Beside files;
  GetParam().make(files);
  const auto before = files.files();
  EXPECT_EQ(files.observeByName(), GetParam().expected);
  EXPECT_EQ(files.files(), before);
}

void backUpTheRecording(Beside& b) {
  ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, ByName,
    testing::Values(ByNameRow{"Clean", [](Beside&) {}, State::kClean},
                    ByNameRow{"AwaitingItsName",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                              },
                              State::kAwaitingItsName},
                    ByNameRow{"AwaitingItsNameHeldByALiveRun",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                                b.hold("a.pcm");
                              },
                              State::kLiveRun},
                    ByNameRow{"KilledAfterClaimingTheRecordingsName",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                                writeFile(b.path("a.wav"), claimBytes());
                              },
                              State::kClaimAtRecording},
                    ByNameRow{"KilledMakingTheRecordingsClaim",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                                writeFile(b.path("a.wav"), "");
                              },
                              State::kClaimAtRecording},
                    ByNameRow{"UsersEmptyRecording",
                              [](Beside& b) { writeFile(b.path("a.wav"), ""); }, State::kClean},
                    ByNameRow{"RecordingsNameClaimedByALiveRun",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                                writeFile(b.path("a.wav"), claimBytes());
                                b.hold("a.wav");
                              },
                              State::kLiveRun},
                    ByNameRow{"ResultMarked",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                              },
                              State::kResultMarked},
                    // Near-misses: a result whose mark names another original than the one at the
                    // backup name, and one whose backup is gone.
                    ByNameRow{"AwaitingItsNameBesideAnotherBackup",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                                writeFile(b.path("a.voc"), readFixture("sox_speech.wav"));
                              },
                              State::kClean},
                    ByNameRow{"AwaitingItsNameWithoutBackup",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                                ASSERT_EQ(unlink(b.path("a.voc").c_str()), 0);
                              },
                              State::kClean},
                    ByNameRow{"UnmarkedResultBesideItsBackup",
                              [](Beside& b) {
                                backUpTheRecording(b);
                                writeFile(b.path("a.wav"), b.resultOf("a.voc", true));
                              },
                              State::kClean}),
    [](const testing::TestParamInfo<ByNameRow>& info) { return std::string(info.param.what); });

// A name from a trailer is obeyed only where it is a bare name of the folder.
TEST(NameInTrailer, IsABareNameOrNothing) {
  for (const std::string name : {"a.wav", "d/x", "../x", "/tmp/x", ""}) {
    Beside files;
    const std::string samples(400, '\x11');
    writeFile(files.path("a.pcm"), pcmHeaderFor(static_cast<uint32_t>(samples.size())) + samples +
                                       name +
                                       files.markOf("a.wav", static_cast<uint16_t>(name.size())));
    platform::Folder folder;
    ASSERT_EQ(platform::openFolder(files.path(""), folder), platform::FolderStatus::kOpened);
    EXPECT_EQ(nameInTrailer(folder, "a.pcm"), name == "a.wav" ? name : "") << name;
    platform::closeFolder(folder);
  }
}

// What the events hear while a run settles.
class Heard : public ConversionEvents {
 public:
  void started(const std::string&, const std::string&) override {}
  void leftoverRemoved(const std::string& temporary) override { removed.push_back(temporary); }
  void decoding(uint64_t, unsigned) override {}
  void blocksWritten(uint64_t) override {}
  std::vector<std::string> removed;
};

// Where settling leaves the folder.
enum class After {
  kRecordingAlone,   // only the original, under its own name: it is converted anew
  kResultAndBackup,  // the result, mark cut, under the recording's name, the original its backup
  kUnchanged,        // nothing touched
};

struct SettleRow {
  const char* what;
  std::function<void(Beside&)> make;
  State state;  // where it rests
  bool finished;
  After after;
  std::vector<std::string> removed;  // the leftovers the events hear of
};

void PrintTo(const SettleRow& row, std::ostream* os) {
  *os << row.what;
}

class Settling : public testing::TestWithParam<SettleRow> {};

TEST_P(Settling, LeavesTheNamesAtRest) {
  Beside files;
  const std::string original = readFile(files.path("a.wav"));
  GetParam().make(files);
  const auto before = files.files();
  Heard heard;
  const Settled settled = files.settleAsARun(heard);
  EXPECT_FALSE(settled.failure.ended()) << settled.failure.reason;
  EXPECT_EQ(settled.state, GetParam().state);
  EXPECT_EQ(settled.finished, GetParam().finished);
  std::vector<std::string> removed;
  for (const std::string& name : GetParam().removed) removed.push_back(files.path(name));
  EXPECT_EQ(heard.removed, removed);
  switch (GetParam().after) {
    case After::kRecordingAlone:
      EXPECT_EQ(files.files(), (std::map<std::string, std::string>{{"a.wav", original}}));
      break;
    case After::kResultAndBackup:
      EXPECT_EQ(files.files(), (std::map<std::string, std::string>{
                                   {"a.wav", files.resultOf("a.voc", true)}, {"a.voc", original}}));
      break;
    case After::kUnchanged:
      EXPECT_EQ(files.files(), before);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, Settling,
    testing::Values(
        SettleRow{"Clean", [](Beside&) {}, State::kClean, false, After::kRecordingAlone, {}},
        SettleRow{"KilledWhileWriting",
                  [](Beside& b) { writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples); },
                  State::kClean,
                  false,
                  After::kRecordingAlone,
                  {"a.pcm"}},
        SettleRow{"KilledAfterTheBackupLink",
                  [](Beside& b) {
                    writeFile(b.path("a.pcm"), b.resultOf("a.wav"));
                    b.link("a.wav", "a.voc");
                  },
                  State::kClean,
                  false,
                  After::kRecordingAlone,
                  {"a.pcm"}},
        SettleRow{"KilledAfterTheExchange",
                  [](Beside& b) {
                    b.link("a.wav", "a.voc");
                    b.link("a.wav", "a.pcm");
                    writeFile(b.path("result"), b.resultOf("a.voc"));
                    ASSERT_EQ(rename(b.path("result").c_str(), b.path("a.wav").c_str()), 0);
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledBeforeTheMarkWasCutByAnEarlierVersion",
                  [](Beside& b) {
                    backUpTheRecording(b);
                    writeFile(b.path("a.wav"),
                              b.resultOf("a.voc", true) + "a.wav" + b.earlierMarkOf("a.voc", 5));
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledAfterTheExchangeThenCopiedWithoutTheBackup",
                  [](Beside& b) {
                    backUpTheRecording(b);
                    writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                    ASSERT_EQ(rename(b.path("a.voc").c_str(), b.path("a.pcm").c_str()), 0);
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledInsideTheLastRename",
                  [](Beside& b) {
                    backUpTheRecording(b);
                    writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                    b.link("a.wav", "a.pcm");
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledBeforeTheMarkWasCut",
                  [](Beside& b) {
                    backUpTheRecording(b);
                    writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledBetweenTheTwoRenames",
                  [](Beside& b) {
                    backUpTheRecording(b);
                    writeFile(b.path("a.pcm"), b.resultOf("a.voc"));
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledAfterTheBackupLinkThenCopied",
                  [](Beside& b) {
                    writeFile(b.path("a.pcm"), b.resultOf("a.wav"));
                    writeFile(b.path("a.voc"), readFile(b.path("a.wav")));
                  },
                  State::kClean,
                  false,
                  After::kRecordingAlone,
                  {"a.pcm"}},
        SettleRow{"KilledAfterTheExchangeThenCopied",
                  [](Beside& b) {
                    writeFile(b.path("a.voc"), readFile(b.path("a.wav")));
                    writeFile(b.path("a.pcm"), readFile(b.path("a.wav")));
                    writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                  },
                  State::kClean,
                  true,
                  After::kResultAndBackup,
                  {}},
        SettleRow{"KilledAfterClaimingTheBackupName",
                  [](Beside& b) { writeFile(b.path("a.voc"), claimBytes()); },
                  State::kClean,
                  false,
                  After::kRecordingAlone,
                  {}},
        SettleRow{"UsersLinkOfTheRecordingBesideAnyBackup",
                  [](Beside& b) {
                    writeFile(b.path("a.voc"), "my notes");
                    b.link("a.wav", "a.pcm");
                  },
                  State::kForeign,
                  false,
                  After::kUnchanged,
                  {}},
        SettleRow{"HeldByALiveRun",
                  [](Beside& b) {
                    writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                    b.hold("a.pcm");
                  },
                  State::kLiveRun,
                  false,
                  After::kUnchanged,
                  {}}),
    [](const testing::TestParamInfo<SettleRow>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace korvane
