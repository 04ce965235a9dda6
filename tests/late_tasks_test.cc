// The second thread is kept from work while the machine looks busy, and given work again a while
// later: a recording must not stay on one thread to its end for a hiccup.
#include "pipeline/late_tasks.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Plays `turns` turns. Each turn the owner asks whether to give; a task given meets the next of
// `fates` ('B' begun in time, 'T' taken back; begun in time once `fates` is spent). Returns the
// turns as played: the fate of each task given, '.' for a turn whose work the owner kept.
std::string play(const std::string& fates, size_t turns) {
  LateTasks late;
  std::string played;
  size_t next = 0;
  for (size_t turn = 0; turn < turns; ++turn) {
    if (!late.worthGiving()) {
      played += '.';
      continue;
    }
    const char fate = next < fates.size() ? fates[next++] : 'B';
    if (fate == 'T') {
      late.takenBack();
    } else {
      late.begunInTime();
    }
    played += fate;
  }
  return played;
}

std::string kept(uint64_t turns) {
  return std::string(turns, '.');
}

struct Row {
  const char* name;
  std::string fates;
  std::string played;
};

TEST(LateTasks, KeepsTheWorkForAWhileThenGivesAgain) {
  constexpr uint64_t kWhile = LateTasks::kFirstTurnsKept;
  const Row rows[] = {
      {"a hiccup alone keeps nothing", "TBBT", "TBBTBB"},
      {"a task begun in time forgives one taken back", "TBT", "TBTBB"},
      {"two taken back keep the work, then one is given", "TT", "TT" + kept(kWhile) + "BBB"},
      {"late again after the while: twice as long", "TTT",
       "TT" + kept(kWhile) + "T" + kept(2 * kWhile) + "BB"},
      {"in time after the while: a later hiccup alone keeps nothing", "TTBT",
       "TT" + kept(kWhile) + "BTBB"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(play(row.fates, row.played.size()), row.played) << row.name;
  }
}

}  // namespace
}  // namespace korvane
