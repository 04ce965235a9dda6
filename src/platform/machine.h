#ifndef KORVANE_PLATFORM_MACHINE_H_
#define KORVANE_PLATFORM_MACHINE_H_

#include <cstddef>

namespace korvane::platform {

// Asks the system to give the pages of [begin, begin + bytes) now, in one call, rather than
// one page fault at a time while the conversion first writes them: on a virtual machine a
// fault costs as much as decoding thousands of samples. Only a hint: where the system cannot,
// the pages come as they are touched, as before.
void prefault(void* begin, size_t bytes);

// The processors this process may run on (its affinity, as `taskset` or `start /affinity`
// set it), at least 1.
int usableProcessors();

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_MACHINE_H_
