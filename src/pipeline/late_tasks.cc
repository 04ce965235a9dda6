#include "pipeline/late_tasks.h"

namespace korvane {

bool LateTasks::worthGiving() {
  if (keeping_ == 0) return true;
  // The last turn kept: the next task is given, and one more taken back keeps the work again.
  if (--keeping_ == 0) late_ = kLateToKeep - 1;
  return false;
}

void LateTasks::takenBack() {
  if (++late_ < kLateToKeep) return;
  keeping_ = turnsToKeep_;
  turnsToKeep_ *= 2;
}

void LateTasks::begunInTime() {
  if (late_ > 0) --late_;
}

}  // namespace korvane
