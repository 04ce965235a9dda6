// Compiled with -mavx2 where the compiler targets x86; used only when the processor says it
// has AVX2.
#include "resample/filter_kernels.h"

#if defined(__AVX2__)

#include "resample/filter_kernels_impl.h"

namespace korvane {

namespace {
const FilterKernels kAvx2 = {dotKernel,      groupKernel,     groupPairKernel, groupQuadKernel,
                             toFloatsKernel, toSamplesKernel, halfBandKernel};
}  // namespace

const FilterKernels* const kAvx2FilterKernels = &kAvx2;

}  // namespace korvane

#else

namespace korvane {

const FilterKernels* const kAvx2FilterKernels = nullptr;

}  // namespace korvane

#endif
