#ifndef KORVANE_RESAMPLE_FILTER_KERNELS_H_
#define KORVANE_RESAMPLE_FILTER_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace korvane {

// How many outputs the group kernel makes at once.
inline constexpr size_t kGroupOutputs = 16;
// How many values before and after those it uses the half-band filter may read.
inline constexpr size_t kLineMargin = 16;

// The resampler's inner loops. Every build runs the same operations in the same order for each
// output (four sums, added pairwise at the end, no fused multiply-add), so that each gives the
// same result to the bit; they differ only in how many lanes one instruction does: the portable
// build 4 (SSE2) or 1, AVX2 8, AVX-512 16.
struct FilterKernels {
  // taps · samples over `length` values, a multiple of 8.
  float (*dot)(const float* taps, const float* samples, size_t length);
  // Sixteen outputs at once: out[l] = Σ_u table[16u + l] × samples[u] over `length` inputs, a
  // multiple of 4, each sum taken as four over every fourth input.
  void (*group)(const float* table, const float* samples, size_t length, float* out);
  // Two groups with the same taps over other inputs, as two calls of `group` would give.
  void (*groupPair)(const float* table, const float* first, const float* second, size_t length,
                    float* firstOut, float* secondOut);
  // Four groups with the same taps over other inputs, as four calls of `group` would give.
  void (*groupQuad)(const float* table, const float* const inputs[4], size_t length,
                    float* const outs[4]);
  // `count` samples, in[0], in[stride], ..., as floats to `out`.
  void (*toFloats)(const int16_t* in, size_t count, size_t stride, float* out);
  // `count` values rounded to the nearest 16-bit samples (ties to even), saturating, to
  // samples[0], samples[stride], ...
  void (*toSamples)(const float* values, size_t count, int16_t* samples, size_t stride);
  // A half-band filter's outputs 0 to count - 1: output m is
  //   centre × even[m] + Σ_i taps[i] × (odd[m - i - 1] + odd[m + i]),
  // where even[m] and odd[m] are inputs 2m and 2m + 1. It may read up to kLineMargin values
  // beyond those on either side, and leave them unused.
  void (*halfBand)(const float* even, const float* odd, const float* taps, size_t tapCount,
                   float centre, size_t count, float* out);
};

enum class FilterPath { kPortable, kAvx2, kAvx512 };

// Whether `path` is built in and the processor can run it.
bool filterPathAvailable(FilterPath path);
FilterPath fastestFilterPath();
const FilterKernels& filterKernels(FilterPath path);

// The builds behind the paths, each in its own translation unit; the vector ones are null when
// the build has no such path.
extern const FilterKernels kPortableFilterKernels;
extern const FilterKernels* const kAvx2FilterKernels;
extern const FilterKernels* const kAvx512FilterKernels;

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_FILTER_KERNELS_H_
