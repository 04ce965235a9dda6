// The conversion's second thread hands each task to exactly one thread: the worker, or the
// owner, which takes back a task the worker has not begun rather than wait for a thread that a
// busy machine keeps from running.
#include "pipeline/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvane {
namespace {

struct Count {
  std::atomic<int> runs{0};
  std::atomic<int> onOwner{0};
  std::thread::id owner;
};

void countRun(void* context) {
  Count& count = *static_cast<Count*>(context);
  count.runs.fetch_add(1);
  if (std::this_thread::get_id() == count.owner) count.onOwner.fetch_add(1);
}

TEST(Worker, EveryTaskGivenRunsExactlyOnce) {
  Worker worker;
  ASSERT_TRUE(worker.start());
  Count count;
  count.owner = std::this_thread::get_id();
  constexpr int kTasks = 20000;
  for (int i = 0; i < kTasks; ++i) {
    worker.give(countRun, &count);
    // Sometimes right away, sometimes after the worker had time to begin.
    if (i % 3 == 0) std::this_thread::yield();
    worker.wait();
    ASSERT_EQ(count.runs.load(), i + 1);
  }
}

// A worker that never runs (here: never started, as on a machine whose processors are all
// taken) keeps nothing waiting: each task is done by the owner.
TEST(Worker, TaskNotBegunIsDoneByTheOwner) {
  Worker worker;
  Count count;
  count.owner = std::this_thread::get_id();
  for (int i = 0; i < 2; ++i) {
    worker.give(countRun, &count);
    worker.wait();
  }
  EXPECT_EQ(count.runs.load(), 2);
  EXPECT_EQ(count.onOwner.load(), 2);
  EXPECT_FALSE(worker.worthGiving());
}

}  // namespace
}  // namespace korvane
