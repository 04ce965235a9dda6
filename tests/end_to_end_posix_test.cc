// End-to-end tests that need what only POSIX systems have: symbolic and hard links, FIFOs,
// permission bits, file-size limits and paths longer than Windows' ANSI calls take.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "in_place/mark.h"
#include "test_support.h"
#include "wave/wave_header.h"

namespace korvane {
namespace {

// Recordings resampled over many reads share the decoding with a second thread: one thread for
// the whole run, not one made and joined for each recording.
TEST(EndToEndPosix, OneSecondThreadServesEveryResampledRecordingOfARun) {
  if (runCommand(".", {"strace", "-V"}).exitStatus != 0) GTEST_SKIP() << "strace is not installed";
#ifdef KORVANE_UNDER_EMULATOR
  GTEST_SKIP() << "qemu-user makes threads of its own";
#endif
  ScratchDir dir;
  const LongRecording f = longRecording("ffmpeg_44k_stereo", 12);
  for (const char* name : {"a", "b", "c"}) writeFile(dir / (std::string(name) + ".wav"), f.wave);
  // LeakSanitizer cannot work under ptrace; its own process is no thread, and not counted.
  const RunResult run =
      runCommand(dir.path(), {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o",
                              dir / "trace", "-e", "trace=clone,clone3", KORVANE_BINARY, "*.wav"});
  EXPECT_EQ(run.exitStatus, 0) << run.output.substr(0, 2000);
  const std::string trace = readFile(dir / "trace");
  size_t threads = 0;
  for (size_t at = trace.find("CLONE_THREAD"); at != std::string::npos;
       at = trace.find("CLONE_THREAD", at + 1)) {
    ++threads;
  }
  EXPECT_LE(threads, 1u) << trace;
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_TRUE(readFile(dir / (std::string(name) + ".wav")) == f.converted) << name;
  }
}

// Whatever stands at the temporary name is someone's: a raw export, a link, another run's
// result in the making. The recording beside it is refused and every file stays as it was.
TEST(EndToEndPosix, FileAtTheTemporaryNameIsNeverTouched) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) writeFile(dir / name, original);
  writeFile(dir / "a.pcm", "a raw export of my own");
  writeFile(dir / "keep.txt", "linked twice");
  ASSERT_EQ(link((dir / "keep.txt").c_str(), (dir / "b.pcm").c_str()), 0);
  ASSERT_EQ(symlink("keep.txt", (dir / "c.pcm").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "d.pcm").c_str()), 0);
  const std::map<std::string, std::string> before = dir.files();
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  std::string expected = kBanner;
  for (const char* base : {"a", "b", "c", "d"}) {
    const std::string wav = std::string(base) + ".wav";
    const std::string pcm = std::string(base) + ".pcm";
    expected += converting(wav, pcm) + "'" + pcm + "' is in the way of the conversion of '" + wav +
                "'. It is not a file Korvane left, so it is left alone: move or rename it, then "
                "run again.\a\n";
  }
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(dir.files(), before);
  char target[32] = {};
  ASSERT_GT(readlink((dir / "d.pcm").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "nowhere");
}

// The scratch name (".a.pcm.korvane") is Korvane's only where what stands there carries its
// mark: a user's file, a folder, a FIFO or a link there is in the way, said so and kept.
TEST(EndToEndPosix, WhatStandsAtTheScratchNameIsNeverTakenForAKilledRuns) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeFile(dir / name, original);
  writeFile(dir / "notes.txt", "my notes\n");
  writeFile(dir / ".a.pcm.korvane", "notes\n");
  ASSERT_EQ(mkdir((dir / ".b.pcm.korvane").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / ".c.pcm.korvane").c_str(), 0644), 0);
  writeFile(dir / ".notes.pcm.korvane", "more notes\n");
  const std::map<std::string, std::string> before = dir.files();
  const RunResult run = runKorvane(dir.path(), {"*"});
  std::string expected = kBanner;
  for (const char* base : {"a", "b", "c"}) {
    const std::string wav = std::string(base) + ".wav";
    expected += converting(wav, std::string(base) + ".pcm") + "'." + base +
                ".pcm.korvane' is in the way of the conversion of '" + wav +
                "'. It is not a file Korvane left, so it is left alone: move or rename it, then "
                "run again.\a\n";
  }
  expected += converting("notes.txt", "notes.pcm") + "No wave file.\n";
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.summary, "0 converted, 3 refused, 1 left alone.\n");
  EXPECT_EQ(dir.files(), before);
  struct stat status;
  ASSERT_EQ(lstat((dir / ".c.pcm.korvane").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Killed between its claim of the recording's name and the rename onto it (where names can
// neither be renamed without replacing nor linked): the next run removes the claim, which holds
// nothing, and puts the result awaiting that name under it.
TEST(EndToEndPosix, ClaimOfTheRecordingsNameLeftByAKillIsFinished) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  const std::string converted = expectedOutput("sox_short");
  writeFile(dir / "a.voc", original);
  writeFile(dir / "a.pcm", converted + trailerNaming(dir.path(), "a.voc", "a.wav"));
  writeFile(dir / "a.wav", claimBytes());
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "Finished what an interrupted run left: 'a.wav' holds the result, "
                            "'a.voc' the original.\n");
  EXPECT_EQ(run.summary, "1 converted, 0 refused, 0 left alone.\n");
  const std::map<std::string, std::string> expected = {{"a.wav", converted}, {"a.voc", original}};
  EXPECT_EQ(dir.files(), expected);
}

// A dry run over what killed runs left says what a run would do with each, and touches none.
TEST(EndToEndPosix, DryRunOverLeftoversChangesNothing) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  const std::string converted = expectedOutput("sox_short");
  // Killed between the two renames: the result awaits its name.
  writeFile(dir / "a.voc", original);
  writeFile(dir / "a.pcm", converted + trailerNaming(dir.path(), "a.voc", "a.wav"));
  // Killed with its result in place, still marked.
  writeFile(dir / "b.voc", original);
  writeFile(dir / "b.wav", converted + trailerNaming(dir.path(), "b.voc", "b.wav"));
  const std::map<std::string, std::string> before = dir.files();
  const RunResult run = runKorvane(dir.path(), {"--dry-run", "*.wav"});
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "What an interrupted run left would be finished: 'a.wav' would hold "
                            "the result, 'a.voc' the original.\n" +
                            converting("b.wav", "b.pcm") +
                            "What an interrupted run left would be finished: 'b.wav' would hold "
                            "the result, 'b.voc' the original.\n");
  EXPECT_EQ(run.summary, "2 would be converted, 0 refused, 0 left alone.\n");
  EXPECT_EQ(dir.files(), before);
}

// A backup name that is a second name of the recording is what a run makes just before its
// exchange; but anyone who may write the folder can make one too (a shared folder, mode 1777),
// and neither an empty file nor a whole PCM wave beside it is then the run's. Only Korvane's mark
// naming the recording is.
struct LinkedBackupRow {
  std::string what;
  std::string recording;
  std::string atTemporary;
  std::string console;  // after the line that opens the file
};

TEST(EndToEndPosix, OthersFilesBesideALinkedBackupAreNeverRemoved) {
  const std::string inTheWay =
      "'a.pcm' is in the way of the conversion of 'a.wav'. It is not a file Korvane left, so it "
      "is left alone: move or rename it, then run again.\a\n";
  const std::string someoneElsesResult = expectedOutput("sox_speech");
  const std::vector<LinkedBackupRow> rows = {
      {"TextBesideAPcmWave", "minutes of a meeting\n", someoneElsesResult, "No wave file.\n"},
      {"RecordingBesideAPcmWave", readFixture("sox_short.wav"), someoneElsesResult, inTheWay},
      {"RecordingBesideAnEmptyFile", readFixture("sox_short.wav"), "", inTheWay},
  };
  for (const LinkedBackupRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    writeFile(dir / "a.wav", row.recording);
    ASSERT_EQ(link((dir / "a.wav").c_str(), (dir / "a.voc").c_str()), 0);
    writeFile(dir / "a.pcm", row.atTemporary);
    const std::map<std::string, std::string> before = dir.files();
    const RunResult run = runKorvane(dir.path(), {"*.wav"});
    EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") + row.console);
    EXPECT_EQ(dir.files(), before);
  }
}

// A run killed after its exchange leaves the result under the recording's name and the
// original under its backup name and at the temporary name. Another recording of the same stem
// is not that result, and the finishing is said of the recording that holds it.
TEST(EndToEndPosix, KilledAfterTheExchangeIsFinishedForItsOwnRecordingOnly) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  runKorvane(dir.path(), {"a.wav"});
  // Killed after the exchange: the result still ends in the trailer naming its original, which
  // the temporary name still holds too.
  writeFile(dir / "a.wav",
            expectedOutput("sox_short") + trailerNaming(dir.path(), "a.voc", "a.wav"));
  ASSERT_EQ(link((dir / "a.voc").c_str(), (dir / "a.pcm").c_str()), 0);
  writeFile(dir / "a.mp3", "an mp3 of the same meeting");
  const RunResult run = runKorvane(dir.path(), {"a.*"});
  EXPECT_EQ(run.output,
            kBanner + converting("a.mp3", "a.pcm") + "No wave file.\n" +
                converting("a.pcm", "a.pcm.tmp") + curTell(90, 256) + dots(5) +
                " Backup 'a.voc' already exists!\a\n" + converting("a.voc", "a.pcm") +
                "Backup of 'a.voc' would be the file itself!\a\n" + converting("a.wav", "a.pcm") +
                "Finished what an interrupted run left: 'a.wav' holds the result, 'a.voc' the "
                "original.\n");
  const std::map<std::string, std::string> expected = {{"a.mp3", "an mp3 of the same meeting"},
                                                       {"a.voc", original},
                                                       {"a.wav", expectedOutput("sox_short")}};
  EXPECT_EQ(dir.files(), expected);
}

// A user's hard link at the temporary name looks like what a kill inside a rename or after the
// exchange leaves, but only a result still ending in the trailer that names its original is a
// kill's: the link stays, and nothing is said to be finished.
struct UsersLinkRow {
  std::string what;
  bool convertFirst;
  std::string linked;  // what the user links as "a.pcm"
  std::string console;
};

void PrintTo(const UsersLinkRow& row, std::ostream* os) {
  *os << row.what;
}

class UsersLinks : public testing::TestWithParam<UsersLinkRow> {};

TEST_P(UsersLinks, AreNeverTakenForAKilledRunsLeftovers) {
  ScratchDir dir;
  writeFile(dir / "a.wav", readFixture("sox_short.wav"));
  if (GetParam().convertFirst) {
    runKorvane(dir.path(), {"a.wav"});
  } else {
    writeFile(dir / "a.voc", "my notes on the meeting");
  }
  ASSERT_EQ(link((dir / GetParam().linked).c_str(), (dir / "a.pcm").c_str()), 0);
  const std::map<std::string, std::string> before = dir.files();
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") + GetParam().console);
  EXPECT_EQ(dir.files(), before);
}

const char kAlreadyConverted[] =
    "Wave file is not MS ADPCM format.\nIt holds 16-bit PCM, 8000 Hz, 1 channel: already "
    "converted?\n";

INSTANTIATE_TEST_SUITE_P(
    HardLinks, UsersLinks,
    testing::Values(UsersLinkRow{"OfTheBackupAfterAConversion", true, "a.voc", kAlreadyConverted},
                    UsersLinkRow{"OfTheResultAfterAConversion", true, "a.wav", kAlreadyConverted},
                    UsersLinkRow{"OfTheRecordingBesideAnyBackup", false, "a.wav",
                                 "Backup 'a.voc' already exists!\a\n"}),
    [](const auto& info) { return info.param.what; });

// A trailer is written by Korvane, but anyone can write a file that ends in one: the name it
// gives is obeyed only as a bare name of the same folder, never as a path into another.
TEST(EndToEndPosix, TrailerNamingAPathIsNeverObeyed) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "a.d").c_str(), 0755), 0);
  writeFile(dir / "a.d/x.voc", readFixture("sox_short.wav"));
  const std::string samples(400, '\x11');
  writeFile(dir / "a.pcm", pcmHeaderFor(static_cast<uint32_t>(samples.size())) + samples +
                               trailerNaming(dir / "a.d", "x.voc", "a.d/x"));
  const std::map<std::string, std::string> before = dir.files();
  const RunResult run = runKorvane(dir.path(), {"*"});
  EXPECT_EQ(run.output.find("Finished"), std::string::npos) << run.output;
  EXPECT_EQ(dir.files(), before);
}

// A temporary name past the file system's 255 bytes is said to be too long, not taken for a
// file in the way.
TEST(EndToEndPosix, TemporaryNameTooLongIsSaidSo) {
  const std::string recording = readFixture("sox_short.wav");
  for (const std::string& name : {std::string(251, 'M') + ".pcm", std::string(252, 'N')}) {
    ScratchDir dir;
    writeFile(dir / name, recording);
    const std::string temporary = name + (name.back() == 'N' ? ".pcm" : ".tmp");
    const RunResult run = runKorvane(dir.path(), {"*"});
    EXPECT_EQ(run.output, kBanner + converting(name, temporary) + "The temporary name '" +
                              temporary + "' would be longer than the file system takes; '" + name +
                              "' is left as it was: give it a shorter name.\a\n");
    const std::map<std::string, std::string> expected = {{name, recording}};
    EXPECT_EQ(dir.files(), expected);
  }
}

TEST(EndToEndPosix, ResultTakesTheInputsPermissionBits) {
  for (const mode_t mode : {0600, 0640, 0644, 0444, 0400}) {
    ScratchDir dir;
    writeFile(dir / "a.wav", readFixture("sox_short.wav"));
    ASSERT_EQ(chmod((dir / "a.wav").c_str(), mode), 0);
    runKorvane(dir.path(), {"a.wav"});
    struct stat result;
    struct stat backup;
    ASSERT_EQ(stat((dir / "a.wav").c_str(), &result), 0);
    ASSERT_EQ(stat((dir / "a.voc").c_str(), &backup), 0);
    EXPECT_EQ(result.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(backup.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(readFile(dir / "a.wav"), expectedOutput("sox_short"));
  }
}

// The superuser converting others' recordings (a shared folder, an archive restored as root)
// leaves each result its recording's owner and group; the owner or the group alone differing
// from the run's own counts too.
TEST(EndToEndPosix, ResultKeepsTheRecordingsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  const uid_t me = geteuid();
  const gid_t myGroup = getegid();
  const struct {
    uid_t owner;
    gid_t group;
  } rows[] = {{me, myGroup}, {4321, 8765}, {me, 8765}, {4321, myGroup}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.owner) + ":" + std::to_string(row.group));
    ScratchDir dir;
    writeFile(dir / "a.wav", readFixture("sox_short.wav"));
    ASSERT_EQ(chown((dir / "a.wav").c_str(), row.owner, row.group), 0);
    runKorvane(dir.path(), {"a.wav"});
    struct stat result;
    ASSERT_EQ(stat((dir / "a.wav").c_str(), &result), 0);
    EXPECT_EQ(result.st_uid, row.owner);
    EXPECT_EQ(result.st_gid, row.group);
    EXPECT_EQ(readFile(dir / "a.wav"), expectedOutput("sox_short"));
  }
}

TEST(EndToEndPosix, FailedWriteLeavesTheInputAndReportsNoSuccess) {
  // One limit stops the mark that the temporary is made with, so that it is never made; the
  // other the samples.
  for (const uint64_t limit : {uint64_t{30}, uint64_t{2000}}) {
    ScratchDir dir;
    const std::string original = readFixture("sox_speech.wav");
    writeFile(dir / "a.wav", original);
    const RunResult run = runKorvane(dir.path(), {"a.wav"}, limit);
    EXPECT_EQ(run.exitStatus, 0);
    const bool made = limit > kPcmHeaderBytes;
    const std::string head =
        kBanner + converting("a.wav", "a.pcm") + (made ? curTell(90, 256) : "");
    // The system's reason follows the classic message.
    const std::string tail =
        (made ? " Write" : "Open") +
        std::string(" 'a.pcm' is failed!\a\n'a.wav' was not converted: File too large.\n");
    ASSERT_GE(run.output.size(), head.size() + tail.size()) << run.output;
    EXPECT_EQ(run.output.substr(0, head.size()), head);
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.output.find("OK"), std::string::npos);
    const std::map<std::string, std::string> expected = {{"a.wav", original}};
    EXPECT_EQ(dir.files(), expected);
  }
}

TEST(EndToEndPosix, LinksAndFifosAreNotMatched) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "b.wav", original);
  writeFile(dir / "other.txt", original);
  ASSERT_EQ(symlink("other.txt", (dir / "link.wav").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines("b.wav", "b.pcm", original));
  EXPECT_EQ(readFile(dir / "other.txt"), original);
  EXPECT_FALSE(fileExists(dir / "link.voc"));
  EXPECT_FALSE(fileExists(dir / "pipe.voc"));
}

TEST(EndToEndPosix, LongPathsWork) {
  ScratchDir dir;
  const std::string first(200, 'd');
  const std::string second(200, 'e');
  ASSERT_EQ(mkdir((dir / first).c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / (first + "/" + second)).c_str(), 0755), 0);
  const std::string name = first + "/" + second + "/" + std::string(200, 'n');
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / (name + ".wav"), original);
  const RunResult run = runKorvane(dir.path(), {first + "/" + second + "/*.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines(name + ".wav", name + ".pcm", original));
  EXPECT_EQ(readFile(dir / (name + ".voc")), original);
}

// An RF64 recording of 5 GB (a sparse file, so that it costs no disk) would make a result that
// a RIFF file cannot hold: it is refused before anything is written.
TEST(EndToEndPosix, Rf64TooLargeForARiffResultIsRefused) {
  ScratchDir dir;
  WaveLayout layout;
  layout.data = soxBlocks();
  const std::string plain = makeWave(layout);
  const uint64_t dataSize = 5000000000ull;
  const std::string ds64 =
      chunk("ds64", le32(0xFFFFFFFF) + le32(1) + le32(static_cast<uint32_t>(dataSize)) +
                        le32(static_cast<uint32_t>(dataSize >> 32)) + std::string(12, '\0'));
  const std::string header = "RF64" + le32(0xFFFFFFFF) + "WAVE" + ds64 + plain.substr(12, 8 + 50) +
                             "data" + le32(0xFFFFFFFF);
  writeFile(dir / "big.wav", header + soxBlocks());
  ASSERT_EQ(truncate((dir / "big.wav").c_str(), static_cast<off_t>(header.size() + dataSize)), 0);
  const RunResult run = runKorvane(dir.path(), {"big.wav"});
  EXPECT_EQ(run.output, kBanner + converting("big.wav", "big.pcm") +
                            "Output of 'big.wav' is too large for a wave file!\a\n");
  EXPECT_FALSE(fileExists(dir / "big.voc"));
  EXPECT_FALSE(fileExists(dir / "big.pcm"));
  struct stat info;
  ASSERT_EQ(stat((dir / "big.wav").c_str(), &info), 0);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), header.size() + dataSize);
}

}  // namespace
}  // namespace korvane
