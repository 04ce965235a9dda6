// The conversion's second thread hands each task to exactly one thread: the worker, or the
// owner, which takes back a task the worker has not begun rather than wait for a thread that a
// busy machine keeps from running.
#include "pipeline/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  Worker worker(true);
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
  Worker worker(false);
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

// Gives `worker` a task and waits only once the worker has run it, as a worker keeping up does.
void giveInTime(Worker& worker, Count& count) {
  const int before = count.runs.load();
  worker.give(countRun, &count);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count.runs.load() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  worker.wait();
}

// A worker late for a few tasks (a moment when another process had the processor) is given
// work again a while later: a recording must not stay on one thread to its end for a hiccup.
TEST(Worker, IsGivenWorkAgainAfterBeingLate) {
  Worker worker(false);
  ASSERT_TRUE(worker.start());
  Count count;
  count.owner = std::this_thread::get_id();
  giveInTime(worker, count);  // the worker's thread is up
  // Late: the owner waits at once, before the sleeping worker can wake, and takes the task
  // back; soon it keeps the work, as on a busy machine, rather than ask every turn.
  int lateTurns = 0;
  while (lateTurns < 100 && worker.worthGiving()) {
    ++lateTurns;
    worker.give(countRun, &count);
    worker.wait();
  }
  EXPECT_LT(lateTurns, 100);
  EXPECT_GT(count.onOwner.load(), 1);
  // Keeping up again.
  const int before = count.runs.load();
  int givenTurns = 0;
  for (int turn = 0; turn < 1000 && givenTurns < 3; ++turn) {
    if (!worker.worthGiving()) continue;
    ++givenTurns;
    giveInTime(worker, count);
  }
  EXPECT_EQ(givenTurns, 3);
  EXPECT_EQ(count.runs.load() - before, 3);
}

}  // namespace
}  // namespace korvane
