// A run acts only on the files it made, known by what they are rather than by their names: a
// folder swapped under it, a temporary replaced, a second run, a recorder still writing, and a
// run killed at any point, which the next run finishes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "held_run.h"
#include "test_support.h"

namespace korvane {
namespace {

const std::string kExport = "my raw export";

struct Recording {
  std::string original;
  std::string result;
};

const Recording& recording() {
  static const Recording made = [] {
    Recording r;
    r.original = manyTinyBlocks();
    ScratchDir reference;
    writeFile(reference / "a.wav", r.original);
    runKorvane(reference.path(), {"a.wav"});
    r.result = readFile(reference / "a.wav");
    return r;
  }();
  return made;
}

void run(const std::string& command) {
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

struct Interference {
  std::string what;
  // Done in the folder while the run writes rec/a.pcm.
  std::function<void(const ScratchDir&)> act;
  bool interrupt;                            // then Ctrl-C rather than letting the run go on
  bool reportsOk;                            // the run's last words
  std::string console;                       // a text its console must hold, if any
  std::map<std::string, std::string> after;  // every file afterwards
};

void PrintTo(const Interference& row, std::ostream* os) {
  *os << row.what;
}

class WhileHeld : public testing::TestWithParam<Interference> {};

TEST_P(WhileHeld, OnlyWhatTheRunMadeIsRenamedOrRemoved) {
  ScratchDir dir;
  run("mkdir " + dir.path() + "/rec " + dir.path() + "/other");
  writeFile(dir / "rec/a.wav", recording().original);
  writeFile(dir / "other/a.pcm", kExport);
  const Child child = startKorvane(dir.path(), "rec/*.wav");
  ASSERT_TRUE(waitForFile(dir / "rec/a.pcm"));
  GetParam().act(dir);
  if (GetParam().interrupt) kill(child.pid, SIGINT);
  const Finished finished = drain(child);
  if (GetParam().interrupt) {
    ASSERT_TRUE(WIFSIGNALED(finished.status));
  } else {
    ASSERT_TRUE(WIFEXITED(finished.status));
  }
  const bool ok = finished.console.size() >= 5 &&
                  finished.console.compare(finished.console.size() - 5, 5, " OK.\n") == 0;
  EXPECT_EQ(ok, GetParam().reportsOk) << finished.console.substr(finished.console.size() - 300);
  EXPECT_NE(finished.console.find(GetParam().console), std::string::npos)
      << finished.console.substr(finished.console.size() - 300);
  EXPECT_EQ(dir.files(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, WhileHeld,
    testing::Values(
        // The run's folder goes with it: the result is put in place there, and the user's file in
        // the folder that took its name is never touched.
        Interference{"FolderSwapped",
                     [](const ScratchDir& dir) {
                       run("cd " + dir.path() + " && mv rec rec.old && mv other rec");
                     },
                     false,
                     true,
                     "",
                     {{"rec.old/a.wav", recording().result},
                      {"rec.old/a.voc", recording().original},
                      {"rec/a.pcm", kExport}}},
        Interference{"FolderReplacedByALink",
                     [](const ScratchDir& dir) {
                       run("cd " + dir.path() + " && mv rec rec.old && ln -s other rec");
                     },
                     false,
                     true,
                     "",
                     {{"rec.old/a.wav", recording().result},
                      {"rec.old/a.voc", recording().original},
                      {"other/a.pcm", kExport}}},
        Interference{"FolderSwappedThenInterrupted",
                     [](const ScratchDir& dir) {
                       run("cd " + dir.path() + " && mv rec rec.old && mv other rec");
                     },
                     true,
                     false,
                     "",
                     {{"rec.old/a.wav", recording().original}, {"rec/a.pcm", kExport}}},
        // The snapshot holds second names of the recording and of the temporary; the run's own
        // folder is the one it opened.
        Interference{"SnapshotFolderSwappedIn",
                     [](const ScratchDir& dir) {
                       run("cd " + dir.path() +
                           " && cp -al rec rec.snap && mv rec rec.old && mv rec.snap rec");
                     },
                     false,
                     true,
                     "",
                     {{"rec.old/a.wav", recording().result},
                      {"rec.old/a.voc", recording().original},
                      {"rec/a.wav", recording().original},
                      {"rec/a.pcm", recording().result},
                      {"other/a.pcm", kExport}}},
        // A file of the user's now stands at the temporary name: it is not put in place.
        Interference{"TemporaryReplacedByAUsersFile",
                     [](const ScratchDir& dir) {
                       unlink((dir / "rec/a.pcm").c_str());
                       writeFile(dir / "rec/a.pcm", kExport);
                     },
                     false,
                     false,
                     " The temporary 'rec/a.pcm' was removed or replaced by another program; "
                     "'rec/a.wav' is left as it was.\a\n",
                     {{"rec/a.wav", recording().original},
                      {"rec/a.pcm", kExport},
                      {"other/a.pcm", kExport}}},
        Interference{"TemporaryReplacedThenInterrupted",
                     [](const ScratchDir& dir) {
                       unlink((dir / "rec/a.pcm").c_str());
                       writeFile(dir / "rec/a.pcm", kExport);
                     },
                     true,
                     false,
                     "",
                     {{"rec/a.wav", recording().original},
                      {"rec/a.pcm", kExport},
                      {"other/a.pcm", kExport}}},
        // Rewritten in place while it is converted, same size, its modification time put back
        // (rsync --inplace -t): the result would be of neither version.
        Interference{"RecordingRewrittenWithItsTimePutBack",
                     [](const ScratchDir& dir) {
                       const std::string path = dir / "rec/a.wav";
                       struct stat before;
                       ASSERT_EQ(stat(path.c_str(), &before), 0);
                       const int fd = open(path.c_str(), O_WRONLY);
                       ASSERT_GE(fd, 0);
                       const char changed = static_cast<char>(recording().original[1000] ^ 0x55);
                       ASSERT_EQ(pwrite(fd, &changed, 1, 1000), 1);
                       close(fd);
                       const timespec times[2] = {before.st_atim, before.st_mtim};
                       ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                     },
                     false,
                     false,
                     " Read 'rec/a.wav' is failed!\a\n'rec/a.wav' was not converted: it was "
                     "changed or replaced while it was converted.\n",
                     {{"rec/a.wav",
                       [] {
                         std::string changed = recording().original;
                         changed[1000] = static_cast<char>(changed[1000] ^ 0x55);
                         return changed;
                       }()},
                      {"other/a.pcm", kExport}}},
        // A recorder opens the recording to write more while it is converted.
        Interference{"RecordingOpenedForWriting",
                     [](const ScratchDir& dir) {
                       static int recorder = -1;
                       if (recorder >= 0) close(recorder);
                       recorder = open((dir / "rec/a.wav").c_str(), O_WRONLY | O_APPEND);
                     },
                     false,
                     false,
                     " 'rec/a.wav' is still open for writing in another program",
                     {{"rec/a.wav", recording().original}, {"other/a.pcm", kExport}}}),
    [](const auto& info) { return info.param.what; });

// The README's old advice, "delete a.pcm and run again", while the first run still writes: the
// first must not put the second one's half-written temporary in place.
TEST(SecondRun, NeverTakesTheOthersTemporary) {
  ScratchDir dir;
  writeFile(dir / "a.wav", recording().original);
  const Child first = startKorvane(dir.path(), "a.wav");
  ASSERT_TRUE(waitForFile(dir / "a.pcm"));
  // While it is there, the second run leaves the file to the first.
  const RunResult refused = runKorvane(dir.path(), {"a.wav"});
  EXPECT_NE(refused.output.find("'a.wav' is being converted by another run of Korvane"),
            std::string::npos)
      << refused.output;
  ASSERT_EQ(unlink((dir / "a.pcm").c_str()), 0);
  const Child second = startKorvane(dir.path(), "a.wav");
  ASSERT_TRUE(waitForFile(dir / "a.pcm"));
  const Finished firstEnd = drain(first);
  EXPECT_EQ(firstEnd.console.find("OK."), std::string::npos) << firstEnd.console;
  const Finished secondEnd = drain(second);
  EXPECT_EQ(secondEnd.console.substr(secondEnd.console.size() - 5), " OK.\n");
  const std::map<std::string, std::string> expected = {{"a.wav", recording().result},
                                                       {"a.voc", recording().original}};
  EXPECT_EQ(dir.files(), expected);
}

// kill -9 in the middle of writing: the next run on the same pattern finishes the file with no
// step by hand, and refuses a user's own file at the temporary name as ever.
TEST(KilledRun, TheNextRunFinishesIt) {
  ScratchDir dir;
  writeFile(dir / "a.wav", recording().original);
  writeFile(dir / "b.wav", recording().original);
  writeFile(dir / "b.pcm", kExport);
  const Child child = startKorvane(dir.path(), "*.wav");
  ASSERT_TRUE(waitForFile(dir / "a.pcm"));
  kill(child.pid, SIGKILL);
  drain(child);
  ASSERT_TRUE(fileExists(dir / "a.pcm"));
  const RunResult again = runKorvane(dir.path(), {"*.wav"});
  EXPECT_NE(again.output.find("Removed the unfinished 'a.pcm' that an interrupted run left"),
            std::string::npos)
      << again.output;
  const std::map<std::string, std::string> expected = {{"a.wav", recording().result},
                                                       {"a.voc", recording().original},
                                                       {"b.wav", recording().original},
                                                       {"b.pcm", kExport}};
  EXPECT_EQ(dir.files(), expected);
}

// Where a file system cannot make a file without a name, a temporary is made under a name only
// Korvane gives (".a.pcm.korvane") and renamed: a run killed before its first bytes leaves an
// empty file there alone, which the next run removes. A live run's is held, and left to it; an
// empty "a.pcm" is never taken for Korvane's.
TEST(KilledRun, TheNextRunRemovesWhatWasLeftAtTheScratchName) {
  ScratchDir dir;
  writeFile(dir / "a.wav", recording().original);
  writeFile(dir / ".a.pcm.korvane", "");
  writeFile(dir / "b.wav", recording().original);
  writeFile(dir / ".b.pcm.korvane", "");
  writeFile(dir / "c.wav", recording().original);
  writeFile(dir / "c.pcm", "");
  const int held = open((dir / ".b.pcm.korvane").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const RunResult run = runKorvane(dir.path(), {"?.wav"});
  close(held);
  EXPECT_NE(run.output.find("Removed the unfinished '.a.pcm.korvane' that an interrupted run "
                            "left; converting again.\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("'b.wav' is being converted by another run of Korvane"),
            std::string::npos)
      << run.output;
  const std::map<std::string, std::string> expected = {
      {"a.wav", recording().result},   {"a.voc", recording().original},
      {"b.wav", recording().original}, {".b.pcm.korvane", ""},
      {"c.wav", recording().original}, {"c.pcm", ""}};
  EXPECT_EQ(dir.files(), expected);
}

// Two runs at once: one named its temporary just after the other had put its result in place,
// and was killed mid-write. Its temporary names the original, now at the backup name; the next
// run removes it rather than leaving it for ever beside a recording "already converted".
TEST(KilledRun, TheNextRunRemovesATemporaryOfTheRecordingAnotherRunConverted) {
  ScratchDir dir;
  writeFile(dir / "a.wav", recording().original);
  const Child child = startKorvane(dir.path(), "*.wav");
  ASSERT_TRUE(waitForFile(dir / "a.pcm"));
  kill(child.pid, SIGKILL);
  drain(child);
  ASSERT_TRUE(fileExists(dir / "a.pcm"));
  // What the other run left: the original at the backup name, its result at the recording's.
  run("mv '" + dir.path() + "/a.wav' '" + dir.path() + "/a.voc'");
  writeFile(dir / "a.wav", recording().result);
  const RunResult again = runKorvane(dir.path(), {"*.wav"});
  EXPECT_NE(again.output.find("Removed the unfinished 'a.pcm' that an interrupted run left"),
            std::string::npos)
      << again.output;
  const std::map<std::string, std::string> expected = {{"a.wav", recording().result},
                                                       {"a.voc", recording().original}};
  EXPECT_EQ(dir.files(), expected);
}

// Killed mid-write, then the folder copied as backups and restores copy it (new inodes, times
// kept): the copy's leftover is still known as Korvane's own, and the next run there heals it.
TEST(KilledRun, TheNextRunFinishesItInACopyOfTheFolder) {
  ScratchDir dir;
  run("mkdir '" + dir.path() + "/rec'");
  writeFile(dir / "rec/a.wav", recording().original);
  const Child child = startKorvane(dir / "rec", "*.wav");
  ASSERT_TRUE(waitForFile(dir / "rec/a.pcm"));
  kill(child.pid, SIGKILL);
  drain(child);
  run("cp -a '" + dir.path() + "/rec' '" + dir.path() + "/copy'");
  const RunResult again = runKorvane(dir / "copy", {"*.wav"});
  EXPECT_NE(again.output.find("Removed the unfinished 'a.pcm' that an interrupted run left"),
            std::string::npos)
      << again.output;
  const std::map<std::string, std::string> converted = {{"a.wav", recording().result},
                                                        {"a.voc", recording().original}};
  std::map<std::string, std::string> inCopy;
  for (const auto& [name, bytes] : dir.files()) {
    if (name.rfind("copy/", 0) == 0) inCopy[name.substr(5)] = bytes;
  }
  EXPECT_EQ(inCopy, converted);
}

// A recorder still writing: the recording is left as it was, with a word that says why.
TEST(StillRecording, IsLeftAsItWas) {
  ScratchDir dir;
  writeFile(dir / "a.wav", readFixture("sox_short.wav"));
  const int recorder = open((dir / "a.wav").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(recorder, 0);
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  close(recorder);
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "'a.wav' is still open for writing in another program (a recording "
                            "still going on?); it is left as it was. Run again once it is "
                            "finished.\a\n");
  const std::map<std::string, std::string> expected = {{"a.wav", readFixture("sox_short.wav")}};
  EXPECT_EQ(dir.files(), expected);
}

// A lock that another program holds on the recording is that program's, not another run's.
TEST(StillRecording, AnotherProgramsLockIsNotCalledAnotherRun) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  const int holder = open((dir / "a.wav").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  close(holder);
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "'a.wav' is locked by another program; it is left as it was. Run "
                            "again once it is let go.\a\n");
  const std::map<std::string, std::string> expected = {{"a.wav", original}};
  EXPECT_EQ(dir.files(), expected);
}

// Another program that opens the recording for writing again and again, as a user may do to
// root's batch in a shared folder: each open breaks the read lease by which a run asks whether
// anyone writes, and the kernel tells the run so by SIGIO. Every run must end by itself, and
// leave either its whole result or the recording as it was.
TEST(StillRecording, OpenerBreakingTheLeaseNeverEndsTheRun) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  const pid_t opener = fork();
  ASSERT_GE(opener, 0);
  if (opener == 0) {
    const std::string path = dir / "a.wav";
    for (;;) {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd >= 0) close(fd);
    }
  }
  int signalled = 0;
  for (int i = 0; i < 100; ++i) {
    writeFile(dir / "a.wav", original);
    std::remove((dir / "a.voc").c_str());
    const RunResult result = runKorvane(dir.path(), {"a.wav"});
    if (result.exitStatus != 0) ++signalled;
    EXPECT_FALSE(fileExists(dir / "a.pcm")) << "after run " << i;
  }
  kill(opener, SIGKILL);
  waitpid(opener, nullptr, 0);
  EXPECT_EQ(signalled, 0) << "runs that did not end by themselves, of 100";
}

}  // namespace
}  // namespace korvane
