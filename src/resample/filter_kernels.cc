/*
 * Chooses the build of the kernels that runs: a vector path counts only if its unit compiled it in
 * (a non-null pointer) and the processor has the unit. fastestFilterPath decides once, preferring
 * AVX-512, then AVX2, then portable. filterKernels dereferences the pointer unchecked, so pass
 * only an available path.
 */
#include "resample/filter_kernels.h"

#include "platform/machine.h"

namespace korvane {

bool filterPathAvailable(FilterPath path) {
  switch (path) {
    case FilterPath::kPortable:
      return true;
    case FilterPath::kAvx2:
      return kAvx2FilterKernels != nullptr && platform::processorHas(platform::VectorUnit::kAvx2);
    case FilterPath::kAvx512:
      return kAvx512FilterKernels != nullptr &&
             platform::processorHas(platform::VectorUnit::kAvx512);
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
