#ifndef KORVANE_PIPELINE_WORKER_H_
#define KORVANE_PIPELINE_WORKER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "pipeline/late_tasks.h"

namespace korvane {

// A second thread of a conversion that runs one task at a time, handed over by the thread that
// owns it: the decoding of a batch of blocks, the right channel's resampling. It makes no
// system call on the files (every read, write and rename stays on the owner's thread) and never
// runs the signal cleanup. It is stopped and joined when it goes out of scope.
class Worker {
 public:
  Worker() = default;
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
  // too late to begin what it was given (see LateTasks).
  bool worthGiving();

 private:
  void run();

  LateTasks late_;  // on the owner's thread only

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  void (*task_)(void*) = nullptr;  // given, not yet done
  void* context_ = nullptr;
  uint64_t given_ = 0;  // tasks given so far
  bool quit_ = false;
  // Who runs the task given: whichever thread claims it first.
  std::atomic<bool> claimed_{false};
  // A task given and not yet done, for the waits awake that look without the mutex.
  std::atomic<bool> pending_{false};
};

}  // namespace korvane

#endif  // KORVANE_PIPELINE_WORKER_H_
