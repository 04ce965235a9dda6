#include "resample/filter_kernels.h"

namespace korvane {

namespace {

bool processorHas(FilterPath path) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return path == FilterPath::kAvx512 ? __builtin_cpu_supports("avx512f")
                                     : __builtin_cpu_supports("avx2");
#else
  (void)path;
  return false;
#endif
}

}  // namespace

bool filterPathAvailable(FilterPath path) {
  switch (path) {
    case FilterPath::kPortable:
      return true;
    case FilterPath::kAvx2:
      return kAvx2FilterKernels != nullptr && processorHas(path);
    case FilterPath::kAvx512:
      return kAvx512FilterKernels != nullptr && processorHas(path);
  }
  return false;
}

FilterPath fastestFilterPath() {
  static const FilterPath fastest = filterPathAvailable(FilterPath::kAvx512) ? FilterPath::kAvx512
                                    : filterPathAvailable(FilterPath::kAvx2)
                                        ? FilterPath::kAvx2
                                        : FilterPath::kPortable;
  return fastest;
}

const FilterKernels& filterKernels(FilterPath path) {
  switch (path) {
    case FilterPath::kAvx512:
      return *kAvx512FilterKernels;
    case FilterPath::kAvx2:
      return *kAvx2FilterKernels;
    case FilterPath::kPortable:
      break;
  }
  return kPortableFilterKernels;
}

}  // namespace korvane
