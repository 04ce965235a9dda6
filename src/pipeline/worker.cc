#include "pipeline/worker.h"

#include <system_error>

#include "platform/signals.h"

namespace korvane {

namespace {

// Waits while `waiting()` holds, for a bounded time (well under a millisecond), without
// sleeping; the caller then sleeps on its condition as usual.
template <typename Waiting>
void waitAwakeWhile(Waiting waiting) {
  for (int i = 0; i < 20000 && waiting(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

Worker::~Worker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

bool Worker::start() {
  // The worker must never run the signal cleanup: it starts with those signals blocked.
  platform::maskSignals();
  bool started = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    started = false;
  }
  platform::unmaskSignals();
  return started;
}

void Worker::give(void (*task)(void*), void* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  task_ = task;
  context_ = context;
  ++given_;
  claimed_.store(false, std::memory_order_relaxed);
  pending_.store(true, std::memory_order_release);
  changed_.notify_all();
}

bool Worker::worthGiving() {
  return running() && late_.worthGiving();
}

void Worker::wait() {
  if (!claimed_.exchange(true, std::memory_order_acq_rel)) {
    // Not begun: done here, at once, as a single thread would.
    std::unique_lock<std::mutex> lock(mutex_);
    void (*const task)(void*) = task_;
    void* const context = context_;
    task_ = nullptr;
    pending_.store(false, std::memory_order_release);
    lock.unlock();
    task(context);
    late_.takenBack();
    return;
  }
  late_.begunInTime();
  waitAwakeWhile([this] { return pending_.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return task_ == nullptr; });
}

void Worker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seen = 0;
  bool late = false;
  for (;;) {
    if (!late && given_ == seen && !quit_) {
      lock.unlock();
      waitAwakeWhile([this] { return !pending_.load(std::memory_order_acquire); });
      lock.lock();
    }
    changed_.wait(lock, [this, seen] { return given_ != seen || quit_; });
    if (given_ == seen) return;
    seen = given_;
    // The owner may have taken it back meanwhile.
    late = claimed_.exchange(true, std::memory_order_acq_rel);
    if (late) continue;
    void (*const task)(void*) = task_;
    void* const context = context_;
    lock.unlock();
    task(context);
    lock.lock();
    task_ = nullptr;
    pending_.store(false, std::memory_order_release);
    changed_.notify_all();
  }
}

}  // namespace korvane
