#ifndef KORVANE_PIPELINE_LATE_TASKS_H_
#define KORVANE_PIPELINE_LATE_TASKS_H_

#include <cstdint>

namespace korvane {

// Whether the owner of a conversion should hand its next task to the second thread, judged from
// the tasks that thread was too late to begin. Two taken back say the machine is busy: the owner
// then keeps the work for a while, as a worker given nothing takes no processor from anyone.
// After that while the worker is given one task again, so that a hiccup of a quiet machine, or a
// busy spell that ends, does not leave the rest of a long recording to one thread; each while is
// twice the last, so that a machine that stays busy is asked ever more seldom. Used on the
// owner's thread only.
class LateTasks {
 public:
  // Asked once a turn; a turn answered false counts towards the while.
  bool worthGiving();
  // The owner did a task the worker had not begun.
  void takenBack();
  // The worker began a task in time.
  void begunInTime();

  // The first while, 64 turns, is 4 MiB of input at a read's usual 64 KiB.
  static constexpr uint64_t kFirstTurnsKept = 64;

 private:
  // Tasks taken back, less those begun in time since: two say the machine is busy. One alone
  // may be a hiccup of a quiet machine.
  static constexpr int kLateToKeep = 2;
  int late_ = 0;
  // The turns that the owner keeps the work the next time, and those still to keep.
  uint64_t turnsToKeep_ = kFirstTurnsKept;
  uint64_t keeping_ = 0;
};

}  // namespace korvane

#endif  // KORVANE_PIPELINE_LATE_TASKS_H_
