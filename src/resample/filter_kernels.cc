#include "resample/filter_kernels.h"

namespace korvane {

namespace {

bool processorHasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool filterPathAvailable(FilterPath path) {
  switch (path) {
    case FilterPath::kPortable:
      return true;
    case FilterPath::kAvx2:
      return kAvx2FilterKernels != nullptr && processorHasAvx2();
  }
  return false;
}

FilterPath fastestFilterPath() {
  static const FilterPath fastest =
      filterPathAvailable(FilterPath::kAvx2) ? FilterPath::kAvx2 : FilterPath::kPortable;
  return fastest;
}

const FilterKernels& filterKernels(FilterPath path) {
  return path == FilterPath::kAvx2 ? *kAvx2FilterKernels : kPortableFilterKernels;
}

}  // namespace korvane
