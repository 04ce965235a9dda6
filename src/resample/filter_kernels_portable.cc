/*
 * Compiles the shared kernel code once more and gathers its functions into one table.
 */
#include "resample/filter_kernels.h"
#include "resample/filter_kernels_impl.h"

namespace korvane {

// Aggregate initialisation, so the entries must follow FilterKernels' field order.
const FilterKernels kPortableFilterKernels = {dotKernel,       groupKernel,    groupPairKernel,
                                              groupQuadKernel, toFloatsKernel, toSamplesKernel,
                                              halfBandKernel};

}  // namespace korvane
