/*
 * On x86 GCC or Clang builds, asks the compiler's CPU-feature builtins about AVX2 or AVX-512F.
 * Every other build reports no vector unit.
 */
#include "platform/machine.h"

namespace korvane::platform {

bool processorHas(VectorUnit unit) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return unit == VectorUnit::kAvx512 ? __builtin_cpu_supports("avx512f")
                                     : __builtin_cpu_supports("avx2");
#else
  (void)unit;
  return false;
#endif
}

}  // namespace korvane::platform
