#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_path.h"
#include "platform/signals.h"

namespace korvane::platform {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Written only while the signals are held, so the handler never sees it half changed.
std::string temporary;
volatile sig_atomic_t haveTemporary = 0;
int holdDepth = 0;
sigset_t callerMask;

sigset_t cleanupSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

void removeTemporaryAndDie(int signal) {
  if (haveTemporary != 0) unlink(temporary.c_str());
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Still blocked inside the handler: delivered, with its default action, as the handler
  // returns.
  raise(signal);
}

}  // namespace

void guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void installSignalCleanup() {
  struct sigaction action = {};
  action.sa_handler = removeTemporaryAndDie;
  action.sa_mask = cleanupSet();
  for (const int signal : kCleanupSignals) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void holdSignals() {
  if (holdDepth++ > 0) return;
  const sigset_t set = cleanupSet();
  pthread_sigmask(SIG_BLOCK, &set, &callerMask);
}

void releaseSignals() {
  if (--holdDepth > 0) return;
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
}

void registerTemporary(const std::string& path) {
  temporary = nativePath(path);
  haveTemporary = 1;
}

void forgetTemporary() {
  haveTemporary = 0;
}

}  // namespace korvane::platform
