#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/machine.h"

namespace korvane::platform {

void prefault(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // madvise wants whole pages; the pages at either end that are only partly ours are left to
  // fault as usual.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
  // Kernels before 5.14 answer EINVAL: nothing is lost.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace korvane::platform
