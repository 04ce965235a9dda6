// Real signals and real closed descriptors on the built korvane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "held_run.h"
#include "test_support.h"

namespace korvane {
namespace {

class Signals : public testing::TestWithParam<int> {};

TEST_P(Signals, WhileWritingRemoveTheTemporaryAndEndTheRunAsThatSignal) {
  const int signal = GetParam();
#ifdef KORVANE_UNDER_EMULATOR
  // qemu-user keeps the last real-time signal for itself and takes a SIGILL sent from outside
  // for a fault of its own: these two never reach the program it runs.
  if (signal == SIGILL || signal == SIGRTMAX) GTEST_SKIP() << "not delivered under qemu-user";
#endif
  // qemu-user itself now and then dies of SIGSEGV as a signal from outside reaches it on a
  // loaded machine (once in CI, never in 30 runs here): such a run says nothing of korvane's, so
  // it is taken once more. A fault of korvane's own would repeat.
  for (int attempt = 0;; ++attempt) {
    ScratchDir dir;
    const std::string original = manyTinyBlocks();
    writeFile(dir / "a.wav", original);
    const Child child = startKorvane(dir.path(), "*.wav");
    ASSERT_TRUE(waitForFile(dir / "a.pcm"));
    // A console piped into a program that has quit, as `korvane ... | head` leaves it.
    if (signal == SIGPIPE) {
      close(child.console);
    } else {
      kill(child.pid, signal);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    if (signal != SIGPIPE) close(child.console);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
#ifdef KORVANE_UNDER_EMULATOR
    if (WTERMSIG(status) == SIGSEGV && signal != SIGSEGV && attempt < 2) continue;
#endif
    EXPECT_EQ(WTERMSIG(status), signal);
    const std::map<std::string, std::string> expected = {{"a.wav", original}};
    EXPECT_EQ(dir.files(), expected);
    EXPECT_FALSE(fileExists(dir / "a.pcm"));
    break;
  }
}

// A scheduler's log must tell a run ended by a signal from a crash: the line of dots is ended
// and the run says it was interrupted, and what became of the recording.
TEST(Signals, InterruptedRunEndsItsLineAndSaysSo) {
  for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGHUP}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    const std::string original = manyTinyBlocks();
    writeFile(dir / "a.wav", original);
    const Child child = startKorvane(dir.path(), "*.wav");
    ASSERT_TRUE(waitForFile(dir / "a.pcm"));
    // The console has its first dots: the run is in the middle of a line.
    pollfd console = {child.console, POLLIN, 0};
    ASSERT_EQ(poll(&console, 1, 20000), 1);
    kill(child.pid, signal);
    const Finished finished = drain(child);
    ASSERT_TRUE(WIFSIGNALED(finished.status));
    // Its dots, on a line that the notice ends.
    const std::string head = kBanner + "a.wav -> a.pcm : \ncurTell=78, blockSize=7\n";
    ASSERT_EQ(finished.console.rfind(head, 0), 0u) << finished.console.substr(0, 200);
    const size_t dotsEnd = finished.console.find_first_not_of('.', head.size());
    ASSERT_NE(dotsEnd, std::string::npos);
    const std::string rest = finished.console.substr(dotsEnd);
    EXPECT_GT(dotsEnd, head.size());
    EXPECT_EQ(rest, "\nThe run was interrupted; 'a.wav' is left as it was.\n");
    // A run ended by a signal counts nothing: a summary would read as the run's end.
    EXPECT_EQ(finished.summary, "");
    const std::map<std::string, std::string> expected = {{"a.wav", original}};
    EXPECT_EQ(dir.files(), expected);
  }
}

// A crash is no interruption: nothing is said that a log could take for one.
TEST(Signals, CrashSaysNothingOfAnInterruption) {
  ScratchDir dir;
  writeFile(dir / "a.wav", manyTinyBlocks());
  const Child child = startKorvane(dir.path(), "*.wav");
  ASSERT_TRUE(waitForFile(dir / "a.pcm"));
  kill(child.pid, SIGSEGV);
  const Finished finished = drain(child);
  EXPECT_EQ(finished.console.find("interrupted"), std::string::npos);
  EXPECT_FALSE(fileExists(dir / "a.pcm"));
}

std::string signalName(const testing::TestParamInfo<int>& info) {
  const std::map<int, std::string> names = {{SIGINT, "Interrupt"},
                                            {SIGTERM, "Terminate"},
                                            {SIGHUP, "HangUp"},
                                            {SIGPIPE, "BrokenPipe"},
                                            {SIGQUIT, "Quit"},
                                            {SIGUSR1, "User1"},
                                            {SIGUSR2, "User2"},
                                            {SIGALRM, "Alarm"},
                                            {SIGVTALRM, "VirtualAlarm"},
                                            {SIGPROF, "Profiling"},
                                            {SIGXCPU, "CpuLimit"},
                                            {SIGABRT, "Abort"},
                                            {SIGTRAP, "Trap"},
                                            {SIGSYS, "BadSystemCall"},
                                            {SIGBUS, "BusError"},
                                            {SIGFPE, "FloatingPoint"},
                                            {SIGILL, "IllegalInstruction"},
                                            {SIGSEGV, "SegmentationFault"},
                                            {SIGSTKFLT, "StackFault"},
                                            {SIGPWR, "PowerFailure"},
                                            {SIGIO, "InputOutput"},
                                            {SIGRTMIN, "RealTimeFirst"},
                                            {SIGRTMAX, "RealTimeLast"}};
  return names.at(info.param);
}

// Ctrl-C, kill, a closed terminal, a console piped into `head`, Ctrl-\, the signals that
// cluster schedulers send before a job's time runs out, timers and crashes alike.
INSTANTIATE_TEST_SUITE_P(Cleanup, Signals,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT,
                                         SIGTRAP, SIGSYS, SIGBUS, SIGFPE, SIGILL, SIGSEGV,
                                         SIGSTKFLT, SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX),
                         signalName);

TEST(Signals, IgnoredInterruptStaysIgnored) {
  // A job started in the background by a shell ignores interrupts, and so must korvane there:
  // an interrupt sent while it writes changes nothing, and the conversion completes.
  ScratchDir dir;
  const std::string original = manyTinyBlocks();
  writeFile(dir / "a.wav", original);
  const Child child = startKorvane(dir.path(), "a.wav", true);
  ASSERT_TRUE(waitForFile(dir / "a.pcm"));
  kill(child.pid, SIGINT);
  // Only now does the console drain, and the run go on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Finished finished = drain(child);
  ASSERT_TRUE(WIFEXITED(finished.status)) << "ended by signal " << WTERMSIG(finished.status);
  EXPECT_EQ(WEXITSTATUS(finished.status), 0);
  EXPECT_EQ(finished.console.substr(finished.console.size() - 5), " OK.\n");
  EXPECT_EQ(finished.summary, "1 converted, 0 refused, 0 left alone.\n");
  EXPECT_EQ(readFile(dir / "a.voc"), original);
  EXPECT_FALSE(fileExists(dir / "a.pcm"));
}

struct ClosedRow {
  std::string what;
  std::vector<int> closed;
};

void PrintTo(const ClosedRow& row, std::ostream* os) {
  *os << row.what;
}

class ClosedDescriptors : public testing::TestWithParam<ClosedRow> {};

// With standard output closed, a file korvane opens would take its number and receive the
// banner and the dots. A recording that prints many dots fills the console buffer while its
// result is being written.
TEST_P(ClosedDescriptors, NeverReceiveTheConsoleText) {
  ScratchDir reference;
  ScratchDir dir;
  for (const ScratchDir* d : {&reference, &dir}) {
    ASSERT_EQ(system(("mkdir " + d->path() + "/d").c_str()), 0);
    writeFile(*d / "d/a.wav", manyTinyBlocks());
    writeFile(*d / "d/b.wav", readFixture("sox_stereo.wav"));
  }
  runKorvane(reference.path(), {"d/*.wav"});
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    for (const int fd : GetParam().closed) close(fd);
    execl(KORVANE_BINARY, KORVANE_BINARY, "d/*.wav", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::map<std::string, std::string> expected = reference.files();
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptors,
                         testing::Values(ClosedRow{"Output", {1}},
                                         ClosedRow{"InputAndOutput", {0, 1}},
                                         ClosedRow{"All", {0, 1, 2}}, ClosedRow{"InputOnly", {0}}),
                         [](const auto& info) { return info.param.what; });

// Where not even the null device can stand in for a closed descriptor (a /dev without it, in a
// container), the run opens no file at all: its result would otherwise take the number of
// standard output and receive the console text.
TEST(ClosedDescriptors, WithoutANullDeviceNoFileIsTouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace with an empty /dev";
  ScratchDir dir;
  ASSERT_EQ(system(("mkdir " + dir.path() + "/d").c_str()), 0);
  writeFile(dir / "d/a.wav", readFixture("sox_short.wav"));
  const RunResult run = runCommand(
      dir.path(), {"unshare", "-m", "sh", "-c",
                   "mount -t tmpfs none /dev && exec \"$0\" 'd/*.wav' <&- >&-", KORVANE_BINARY});
  EXPECT_EQ(run.exitStatus, 0);
  const std::map<std::string, std::string> expected = {{"d/a.wav", readFixture("sox_short.wav")}};
  EXPECT_EQ(dir.files(), expected);
}

}  // namespace
}  // namespace korvane
