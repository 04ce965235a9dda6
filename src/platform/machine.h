#ifndef KORVANE_PLATFORM_MACHINE_H_
#define KORVANE_PLATFORM_MACHINE_H_

#include <cstddef>

namespace korvane::platform {

// The processors this process may run on (its affinity, as `taskset` or `start /affinity`
// set it), at least 1.
int usableProcessors();

// The vector instructions the processor runs, beyond the SSE2 of every x86-64 processor; none
// elsewhere.
enum class VectorUnit { kAvx2, kAvx512 };
bool processorHas(VectorUnit unit);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_MACHINE_H_
