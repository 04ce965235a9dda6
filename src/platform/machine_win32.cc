/*
 * Counts the bits set in the process affinity mask, giving 1 when the mask cannot be read.
 */
#include <windows.h>

#include "platform/machine.h"

namespace korvane::platform {

int usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  // Each step clears the lowest set bit, so the mask 0b1011 takes three steps and counts 3.
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

}  // namespace korvane::platform
