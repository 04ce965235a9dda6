#ifndef KORVANE_WAVE_WORKER_H_
#define KORVANE_WAVE_WORKER_H_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvane {

// A second thread of a conversion that runs one task at a time, handed over by the thread that
// owns it: the decoding of a batch of blocks, the right channel's resampling. It makes no
// system call on the files (every read, write and rename stays on the owner's thread) and never
// runs the signal cleanup. It is stopped and joined when it goes out of scope.
class Worker {
 public:
  // `waitAwake`: tasks come every few tens of microseconds, so that the worker waits for the
  // next without sleeping, for a bounded time; being woken costs a hundred microseconds and more
  // on a virtual machine. Not where they come seldom, as its waiting would take a processor.
  explicit Worker(bool waitAwake) : waitAwake_(waitAwake) {}
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // False when no thread could be had; the owner then does the work itself.
  bool start();
  bool running() const { return thread_.joinable(); }

  // Hands over `task(context)`; the task given before must be done (see wait()).
  void give(void (*task)(void*), void* context);

  // Returns once the task given last is done.
  void wait();

 private:
  void run();

  const bool waitAwake_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  void (*task_)(void*) = nullptr;  // given, not yet done
  void* context_ = nullptr;
  bool quit_ = false;
  // Read without the lock, to wait awake: a task is given and not yet done.
  std::atomic<bool> pending_{false};
};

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

}  // namespace korvane

#endif  // KORVANE_WAVE_WORKER_H_
