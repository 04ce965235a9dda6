/*
 * Counts the processors in this process's affinity set, giving 1 when the set cannot be read or is
 * empty.
 */
#include <sched.h>

#include "platform/machine.h"

namespace korvane::platform {

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace korvane::platform
