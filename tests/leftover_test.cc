// What a run recognises at a recording's temporary name, in process and in milliseconds: every
// state a kill can leave, made as the run makes it (marks, links), and the files beside a
// recording that look like them but are someone else's. The whole-process tests and the fault
// sweep kill real runs; these show that recognition alone tells each state from its near-misses.
#include "wave/leftover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/file_io.h"
#include "platform/folder.h"
#include "test_support.h"
#include "wave/temporary.h"

namespace korvane {
namespace {

// The recording "a.wav" and the names beside it, in a scratch folder.
class Beside {
 public:
  Beside() { writeFile(dir_ / "a.wav", readFixture("sox_short.wav")); }
  ~Beside() {
    if (inputFd_ >= 0) platform::closeFile(inputFd_);
    if (heldFd_ >= 0) platform::closeFile(heldFd_);
    platform::closeFolder(folder_);
  }

  std::string path(const std::string& name) const { return dir_ / name; }

  // The mark a run writes for the recording now at `name`, with `nameLength` (of the name that
  // stands before it at a result's end).
  std::string markOf(const std::string& name, uint16_t nameLength = 0) const {
    platform::FileInfo info;
    const int fd = platform::openInput(folder(), name, info);
    RecordingId id{};
    EXPECT_TRUE(fd >= 0 && identify(fd, info, id));
    platform::closeFile(fd);
    uint8_t mark[kMarkBytes];
    writeMark(id, nameLength, mark);
    return std::string(reinterpret_cast<const char*>(mark), sizeof mark);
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
    platform::FileInfo info;
    heldFd_ = platform::openInput(folder(), name, info);
    ASSERT_GE(heldFd_, 0);
    ASSERT_EQ(platform::lockExclusive(heldFd_), platform::LockStatus::kLocked);
  }

  TemporaryState recognise(const std::string& temporaryName = "a.pcm") {
    platform::FileInfo input;
    inputFd_ = platform::openInput(folder(), "a.wav", input);
    EXPECT_GE(inputFd_, 0);
    return recogniseTemporary(folder(), temporaryName, "a.voc", input, inputFd_);
  }

 private:
  const platform::Folder& folder() const {
    if (folder_.fd < 0) platform::openFolder(dir_.path() + "/", folder_);
    return folder_;
  }

  ScratchDir dir_;
  mutable platform::Folder folder_;
  int inputFd_ = -1;
  int heldFd_ = -1;
};

struct StateRow {
  const char* what;
  std::function<void(Beside&)> make;
  TemporaryState expected;
  const char* temporaryName;
};

void PrintTo(const StateRow& row, std::ostream* os) {
  *os << row.what;
}

class TemporaryStates : public testing::TestWithParam<StateRow> {};

TEST_P(TemporaryStates, AreRecognised) {
  Beside files;
  GetParam().make(files);
  const std::string before = readFile(files.path("a.wav"));
  EXPECT_EQ(files.recognise(GetParam().temporaryName), GetParam().expected);
  // Recognising changes nothing.
  EXPECT_EQ(readFile(files.path("a.wav")), before);
}

const std::string kSamples(300, '\x22');

INSTANTIATE_TEST_SUITE_P(
    Kills, TemporaryStates,
    testing::Values(
        StateRow{"Nothing", [](Beside&) {}, TemporaryState::kEmpty, "a.pcm"},
        StateRow{"KilledWhileWriting",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples); },
                 TemporaryState::kWriting, "a.pcm"},
        // A copy that keeps no times (`cp` without -p, rsync without -t, exFAT's 10 ms), or a
        // `touch`: the mark rests on the recording's size and content, which every copy keeps.
        StateRow{"KilledWhileWritingThenTheRecordingsTimeChanged",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                   const timespec times[2] = {{1000000000, 5000000}, {1000000000, 5000000}};
                   ASSERT_EQ(utimensat(AT_FDCWD, b.path("a.wav").c_str(), times, 0), 0);
                 },
                 TemporaryState::kWriting, "a.pcm"},
        StateRow{"KilledBeforeTheBackup",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.resultOf("a.wav")); },
                 TemporaryState::kWriting, "a.pcm"},
        StateRow{"KilledAfterTheBackupLink",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.resultOf("a.wav"));
                   b.link("a.wav", "a.voc");
                 },
                 TemporaryState::kAfterBackupLink, "a.pcm"},
        StateRow{"KilledAfterTheExchange",
                 [](Beside& b) {
                   b.link("a.wav", "a.voc");
                   b.link("a.wav", "a.pcm");
                   writeFile(b.path("result"), b.resultOf("a.voc"));
                   ASSERT_EQ(rename(b.path("result").c_str(), b.path("a.wav").c_str()), 0);
                 },
                 TemporaryState::kAfterExchange, "a.pcm"},
        StateRow{"KilledInsideTheLastRename",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc"));
                   b.link("a.wav", "a.pcm");
                 },
                 TemporaryState::kInsideLastRename, "a.pcm"},
        // Another run converted the recording between this run's last look and the naming of
        // its temporary; this one was then killed.
        StateRow{"KilledWhileWritingAfterAnotherRunConvertedTheRecording",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc", true));
                   writeFile(b.path("a.pcm"), b.markOf("a.voc") + kSamples);
                 },
                 TemporaryState::kWriting, "a.pcm"},
        StateRow{"HeldByALiveRun",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                   b.hold("a.pcm");
                 },
                 TemporaryState::kLiveRun, "a.pcm"},
        StateRow{"NameTooLong", [](Beside&) {}, TemporaryState::kNameTooLong,
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "aaaaaaaaaaaaaaaaaaaa.pcm"}),
    [](const testing::TestParamInfo<StateRow>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    NearMisses, TemporaryStates,
    testing::Values(
        StateRow{"EmptyFile", [](Beside& b) { writeFile(b.path("a.pcm"), ""); },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"UsersPcmWave",
                 [](Beside& b) { writeFile(b.path("a.pcm"), b.resultOf("a.wav", true)); },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"MarkedForAnotherRecording",
                 [](Beside& b) {
                   writeFile(b.path("b.wav"), readFixture("sox_speech.wav"));
                   writeFile(b.path("a.pcm"), b.markOf("b.wav") + kSamples);
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"ResultOfAnotherRecording",
                 [](Beside& b) {
                   writeFile(b.path("b.wav"), readFixture("sox_speech.wav"));
                   writeFile(b.path("a.pcm"), b.resultOf("b.wav"));
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"MarkedForTheRecordingBeforeItChanged",
                 [](Beside& b) {
                   writeFile(b.path("a.pcm"), b.markOf("a.wav") + kSamples);
                   std::string changed = readFile(b.path("a.wav"));
                   changed[60] ^= 1;
                   writeFile(b.path("a.wav"), changed);
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"MarkedForAnotherRecordingAtTheBackupName",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), readFixture("sox_speech.wav"));
                   writeFile(b.path("b.wav"), readFixture("sox_stereo.wav"));
                   writeFile(b.path("a.pcm"), b.markOf("b.wav") + kSamples);
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"MarkCutInHalf",
                 [](Beside& b) {
                   const std::string marked = b.resultOf("a.wav");
                   writeFile(b.path("a.pcm"), marked.substr(0, marked.size() - 1));
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        // As after the exchange, but the recording is no result of the original: "a.mp3"
        // beside another recording's leftovers, or a user's hard links.
        StateRow{"BackupAndTemporaryLinkedButRecordingNoResult",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), readFixture("sox_speech.wav"));
                   b.link("a.voc", "a.pcm");
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        // A run cuts the mark only after the original's second name is gone: the same files
        // with the mark cut are a user's link of the backup after a clean conversion.
        StateRow{"UsersLinkOfTheBackupBesideAnUnmarkedResult",
                 [](Beside& b) {
                   b.link("a.wav", "a.voc");
                   b.link("a.wav", "a.pcm");
                   writeFile(b.path("result"), b.resultOf("a.voc", true));
                   ASSERT_EQ(rename(b.path("result").c_str(), b.path("a.wav").c_str()), 0);
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"UsersLinkOfAnUnmarkedResultBesideItsBackup",
                 [](Beside& b) {
                   ASSERT_EQ(rename(b.path("a.wav").c_str(), b.path("a.voc").c_str()), 0);
                   writeFile(b.path("a.wav"), b.resultOf("a.voc", true));
                   b.link("a.wav", "a.pcm");
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"UsersLinkOfTheRecordingBesideAnyBackup",
                 [](Beside& b) {
                   writeFile(b.path("a.voc"), "my notes");
                   b.link("a.wav", "a.pcm");
                 },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"TemporaryALinkOfTheRecordingWithoutBackup",
                 [](Beside& b) { b.link("a.wav", "a.pcm"); }, TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"Folder", [](Beside& b) { ASSERT_EQ(mkdir(b.path("a.pcm").c_str(), 0755), 0); },
                 TemporaryState::kNotOurs, "a.pcm"},
        StateRow{"SymbolicLinkToAMarkedFile",
                 [](Beside& b) {
                   writeFile(b.path("elsewhere"), b.markOf("a.wav") + kSamples);
                   ASSERT_EQ(symlink("elsewhere", b.path("a.pcm").c_str()), 0);
                 },
                 TemporaryState::kNotOurs, "a.pcm"}),
    [](const testing::TestParamInfo<StateRow>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace korvane
