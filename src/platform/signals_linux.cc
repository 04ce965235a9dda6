#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/console.h"
#include "platform/native_path.h"
#include "platform/signals.h"

namespace korvane::platform {

namespace {

// Every signal whose default action ends the process and that a handler can catch: the
// terminal's, the schedulers' (USR1, USR2, TERM and XCPU before a job's time runs out), timers,
// crashes, SIGIO, and the real-time signals (added at run time, as their numbers are only known
// then). SIGXFSZ is not among them: it is ignored, so that a write past a file-size limit fails
// like one on a full disk.
constexpr int kCleanupSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU,   SIGABRT, SIGTRAP, SIGSYS,  SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// One a job, written only while the signals are held, so the handler never sees one half
// changed; plain buffers, since a handler may call nothing that allocates.
struct Slot {
  char temporary[4096];
  int folder = -1;
  int fd = -1;
  volatile sig_atomic_t haveTemporary = 0;
  char noticeWhileTemporary[1024];
  char noticeOtherwise[1024];
};
Slot slots[kMostJobs];
thread_local int ownSlot = 0;
// Signals are held by deferring them rather than by the signal mask: a hold is then two stores
// and no system call, where a run holds them several times a file. The handler, on whichever
// thread it runs, sees the hold and leaves the signal for the release. Lock-free atomics, which
// a handler may use.
std::atomic<int> holdDepth{0};
std::atomic<int> deferred{0};
// Set by a thread that takes a deferred signal at its release: no thread begins a held step
// from then on, and the ones under way are waited for.
std::atomic<bool> dying{false};
thread_local int ownHolds = 0;
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
// The mask of the thread that starts a worker, put back once the worker has it.
thread_local sigset_t callerMask;

sigset_t cleanupSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanupSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

// Only what the run made: a name that has come to name another file is left alone.
void removeTemporary(const Slot& slot) {
  struct stat open;
  struct stat named;
  if (fstat(slot.fd, &open) != 0 ||
      fstatat(slot.folder, slot.temporary, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
    unlinkat(slot.folder, slot.temporary, 0);
  }
}

// Every job's temporary removed (unless mid-step), then each one's notice said (or the run's,
// where none had one; a crash says nothing): only once they are gone, as a console that takes
// nothing more must not keep them.
void removeTemporariesAndSay(bool remove, bool say) {
  bool anyTemporary = false;
  for (const Slot& slot : slots) {
    if (slot.haveTemporary != 0) {
      anyTemporary = true;
      if (remove) removeTemporary(slot);
    }
  }
  if (!say) return;
  for (const Slot& slot : slots) {
    if (slot.haveTemporary != 0) {
      writeLastWords(slot.noticeWhileTemporary, strlen(slot.noticeWhileTemporary));
    }
  }
  if (!anyTemporary) writeLastWords(slots[0].noticeOtherwise, strlen(slots[0].noticeOtherwise));
}

void removeTemporaryAndDie(int signal, siginfo_t* info, void*) {
  // The kernel's own SIGIO tells the holder of a read lease that another program opens the
  // file for writing; the probe that takes the lease gives it back at once, so there is
  // nothing to do, and it must not end the run (any user who can open the recording could).
  // One sent by a process (kill, sigqueue) carries a code of 0 or less and ends it as usual.
  if (signal == SIGIO && info != nullptr && info->si_code > 0) return;
  const int savedErrno = errno;
  const bool crash = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE ||
                     signal == SIGILL || signal == SIGABRT || signal == SIGTRAP || signal == SIGSYS;
  // A fault cannot wait: returning would run the failing instruction again. Mid-step, nothing
  // is removed: the next run settles what stands, as after a kill. The same signal sent by a
  // process (`kill -TRAP`, a code of 0 or less) waits like any other.
  const bool fault = crash && info != nullptr && info->si_code > 0;
  const bool held = holdDepth.load() > 0;
  if (held && !fault) {
    int none = 0;
    deferred.compare_exchange_strong(none, signal);
    errno = savedErrno;
    return;
  }
  // A fault mid-step removes nothing, as a kill there would not.
  removeTemporariesAndSay(!held, !crash);
  errno = savedErrno;
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Still blocked inside the handler: delivered, with its default action, as the handler
  // returns.
  raise(signal);
}

}  // namespace

void installSignalCleanup() {
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_sigaction = removeTemporaryAndDie;
  // A signal deferred mid-step must not make the step's call fail with EINTR.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  action.sa_mask = cleanupSet();
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction previous;
    if (sigismember(&action.sa_mask, signal) != 1 || sigaction(signal, nullptr, &previous) != 0 ||
        previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
}

void holdSignals() {
  // Once the run is ending, a job begins no new held step: the process ends under it.
  while (ownHolds == 0 && dying.load()) pause();
  ++ownHolds;
  holdDepth.fetch_add(1);
}

void releaseSignals() {
  --ownHolds;
  if (holdDepth.fetch_sub(1) > 1) return;
  // A signal that came while held is taken now, as it would have been then, once no other job
  // is in the middle of a held step.
  const int signal = deferred.exchange(0);
  if (signal == 0) return;
  dying.store(true);
  const struct timespec moment = {0, 1000000};
  while (holdDepth.load() > 0) nanosleep(&moment, nullptr);
  removeTemporaryAndDie(signal, nullptr, nullptr);
}

void maskSignals() {
  const sigset_t set = cleanupSet();
  pthread_sigmask(SIG_BLOCK, &set, &callerMask);
}

void unmaskSignals() {
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
}

void setInterruptNotice(const std::string& whileTemporary, const std::string& otherwise) {
  holdSignals();
  Slot& slot = slots[ownSlot];
  for (auto [text, into] : {std::pair{&whileTemporary, slot.noticeWhileTemporary},
                            std::pair{&otherwise, slot.noticeOtherwise}}) {
    const size_t size = std::min(text->size(), sizeof slot.noticeOtherwise - 1);
    std::memcpy(into, text->data(), size);
    into[size] = '\0';
  }
  releaseSignals();
}

void registerTemporary(const Folder& folder, const std::string& name, int fd) {
  Slot& slot = slots[ownSlot];
  const std::string native = nativePath(name);
  // A longer path than the system takes cannot have been created.
  if (native.size() >= sizeof slot.temporary) return;
  std::memcpy(slot.temporary, native.c_str(), native.size() + 1);
  slot.folder = folder.fd;
  slot.fd = fd;
  slot.haveTemporary = 1;
}

void forgetTemporary() {
  slots[ownSlot].haveTemporary = 0;
}

void becomeJob(int slot) {
  ownSlot = slot > 0 && slot < kMostJobs ? slot : 0;
}

}  // namespace korvane::platform
