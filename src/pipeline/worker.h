#ifndef KORVANE_PIPELINE_WORKER_H_
#define KORVANE_PIPELINE_WORKER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvane {

// A second thread of a conversion that runs one task at a time, handed over by the thread that
// owns it: the decoding of a batch of blocks, the right channel's resampling. It makes no
// system call on the files (every read, write and rename stays on the owner's thread) and never
// runs the signal cleanup. It is stopped and joined when it goes out of scope.
class Worker {
 public:
  // `waitAwake`: the worker waits for its next task without sleeping, for a bounded time, as
  // being woken costs a hundred microseconds and more on a virtual machine; only where a
  // benchmark shows that it pays (the caller says where), as its waiting takes a processor.
  explicit Worker(bool waitAwake) : waitAwake_(waitAwake) {}
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // False when no thread could be had; the owner then does the work itself.
  bool start();
  bool running() const { return thread_.joinable(); }

  // Hands over `task(context)`; the task given before must be done (see wait()).
  void give(void (*task)(void*), void* context);

  // Returns once the task given last is done: by the worker, or, where the worker has not begun
  // it (a busy machine gave it no processor), by the calling thread, which never waits for a
  // thread that is not running.
  void wait();

  // Whether to give the next task, asked once a turn: not for a while once the worker has been
  // too late to begin what it was given (a busy machine: the owner does better to do the work
  // itself, as a worker given nothing takes no processor from anyone). After that while the
  // worker is given one task again, so that a hiccup of a quiet machine, or a busy spell that
  // ends, does not leave the rest of a long recording to one thread; each while is twice the
  // last, so that a machine that stays busy is asked ever more seldom.
  bool worthGiving();

 private:
  void run();

  // Tasks the owner took back, less those the worker began in time since: two say that the
  // machine is busy. One alone may be a hiccup of a quiet machine.
  static constexpr int kLateToKeep = 2;
  int late_ = 0;
  // The turns that the owner keeps the work the next time, and those still to keep. The first
  // while, 64 turns, is 4 MiB of input at a read's usual 64 KiB.
  static constexpr uint64_t kFirstTurnsKept = 64;
  uint64_t turnsToKeep_ = kFirstTurnsKept;
  uint64_t keeping_ = 0;

  const bool waitAwake_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  void (*task_)(void*) = nullptr;  // given, not yet done
  void* context_ = nullptr;
  uint64_t given_ = 0;  // tasks given so far
  bool quit_ = false;
  // Read without the lock, to wait awake: a task is given and not yet done.
  std::atomic<bool> pending_{false};
  // Who runs the task given: whichever thread claims it first.
  std::atomic<bool> claimed_{false};
};

}  // namespace korvane

#endif  // KORVANE_PIPELINE_WORKER_H_
