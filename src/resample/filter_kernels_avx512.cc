// Compiled with -mavx512f where the compiler targets x86; used only when the processor says it
// has AVX-512. Each lane does the same operations in the same order as in the other builds, so
// that the results are the same to the bit; only the group kernel, whose sixteen outputs fill
// one register, and the half-band filter, sixteen outputs abreast, are worth the wider lanes.
#include "resample/filter_kernels.h"

#if defined(__AVX512F__)

#include <immintrin.h>

#include "resample/filter_kernels_impl.h"

namespace korvane {

namespace {

void groupAvx512(const float* table, const float* samples, size_t length, float* out) {
  __m512 s0 = _mm512_setzero_ps();
  __m512 s1 = _mm512_setzero_ps();
  __m512 s2 = _mm512_setzero_ps();
  __m512 s3 = _mm512_setzero_ps();
  for (size_t u = 0; u < length; u += 4) {
    const float* t = table + 16 * u;
    s0 = _mm512_add_ps(s0, _mm512_mul_ps(_mm512_loadu_ps(t), _mm512_set1_ps(samples[u])));
    s1 = _mm512_add_ps(s1, _mm512_mul_ps(_mm512_loadu_ps(t + 16), _mm512_set1_ps(samples[u + 1])));
    s2 = _mm512_add_ps(s2, _mm512_mul_ps(_mm512_loadu_ps(t + 32), _mm512_set1_ps(samples[u + 2])));
    s3 = _mm512_add_ps(s3, _mm512_mul_ps(_mm512_loadu_ps(t + 48), _mm512_set1_ps(samples[u + 3])));
  }
  _mm512_storeu_ps(out, _mm512_add_ps(_mm512_add_ps(s0, s1), _mm512_add_ps(s2, s3)));
}

// One load of the taps serves both groups.
void groupPairAvx512(const float* table, const float* first, const float* second, size_t length,
                     float* firstOut, float* secondOut) {
  __m512 a0 = _mm512_setzero_ps();
  __m512 a1 = _mm512_setzero_ps();
  __m512 a2 = _mm512_setzero_ps();
  __m512 a3 = _mm512_setzero_ps();
  __m512 b0 = _mm512_setzero_ps();
  __m512 b1 = _mm512_setzero_ps();
  __m512 b2 = _mm512_setzero_ps();
  __m512 b3 = _mm512_setzero_ps();
  for (size_t u = 0; u < length; u += 4) {
    const float* t = table + 16 * u;
    __m512 c = _mm512_loadu_ps(t);
    a0 = _mm512_add_ps(a0, _mm512_mul_ps(c, _mm512_set1_ps(first[u])));
    b0 = _mm512_add_ps(b0, _mm512_mul_ps(c, _mm512_set1_ps(second[u])));
    c = _mm512_loadu_ps(t + 16);
    a1 = _mm512_add_ps(a1, _mm512_mul_ps(c, _mm512_set1_ps(first[u + 1])));
    b1 = _mm512_add_ps(b1, _mm512_mul_ps(c, _mm512_set1_ps(second[u + 1])));
    c = _mm512_loadu_ps(t + 32);
    a2 = _mm512_add_ps(a2, _mm512_mul_ps(c, _mm512_set1_ps(first[u + 2])));
    b2 = _mm512_add_ps(b2, _mm512_mul_ps(c, _mm512_set1_ps(second[u + 2])));
    c = _mm512_loadu_ps(t + 48);
    a3 = _mm512_add_ps(a3, _mm512_mul_ps(c, _mm512_set1_ps(first[u + 3])));
    b3 = _mm512_add_ps(b3, _mm512_mul_ps(c, _mm512_set1_ps(second[u + 3])));
  }
  _mm512_storeu_ps(firstOut, _mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)));
  _mm512_storeu_ps(secondOut, _mm512_add_ps(_mm512_add_ps(b0, b1), _mm512_add_ps(b2, b3)));
}

// One load of the taps serves four groups: the table, too large for the first-level cache, is
// then read once for 64 outputs. Each group's lanes add in the order `group` adds them.
void groupQuadAvx512(const float* table, const float* const inputs[4], size_t length,
                     float* const outs[4]) {
  __m512 s[4][4];
  for (int g = 0; g < 4; ++g) {
    for (int k = 0; k < 4; ++k) s[g][k] = _mm512_setzero_ps();
  }
  const float* const a = inputs[0];
  const float* const b = inputs[1];
  const float* const c = inputs[2];
  const float* const d = inputs[3];
  for (size_t u = 0; u < length; u += 4) {
    const float* t = table + 16 * u;
    for (int k = 0; k < 4; ++k) {
      const __m512 taps = _mm512_loadu_ps(t + 16 * k);
      s[0][k] = _mm512_add_ps(s[0][k], _mm512_mul_ps(taps, _mm512_set1_ps(a[u + k])));
      s[1][k] = _mm512_add_ps(s[1][k], _mm512_mul_ps(taps, _mm512_set1_ps(b[u + k])));
      s[2][k] = _mm512_add_ps(s[2][k], _mm512_mul_ps(taps, _mm512_set1_ps(c[u + k])));
      s[3][k] = _mm512_add_ps(s[3][k], _mm512_mul_ps(taps, _mm512_set1_ps(d[u + k])));
    }
  }
  for (int g = 0; g < 4; ++g) {
    _mm512_storeu_ps(
        outs[g], _mm512_add_ps(_mm512_add_ps(s[g][0], s[g][1]), _mm512_add_ps(s[g][2], s[g][3])));
  }
}

// Lanes `shift` to `shift` + 15 of low followed by high, 0 <= shift < 16.
inline __m512 windowAt(__m512 low, __m512 high, int shift) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm512_permutex2var_ps(low, _mm512_add_epi32(lanes, _mm512_set1_epi32(shift)), high);
}

// The windows of the odd inputs that sixteen outputs need, one for each tap on either side,
// are cut by lane permutations from three loads, 16 values before output m's inputs to 32
// after (the line's margins hold what lies beyond the inputs), instead of loaded one by one:
// an unaligned load of sixteen floats reads two cache lines. Up to sixteen taps a side; more
// take a load a window.
void halfBandAvx512(const float* even, const float* odd, const float* taps, size_t tapCount,
                    float centre, size_t count, float* out) {
  size_t m = 0;
  if (tapCount <= 16) {
    for (; m + 16 <= count; m += 16) {
      const __m512 before = _mm512_loadu_ps(odd + m - 16);
      const __m512 here = _mm512_loadu_ps(odd + m);
      const __m512 after = _mm512_loadu_ps(odd + m + 16);
      __m512 sum = _mm512_mul_ps(_mm512_loadu_ps(even + m), _mm512_set1_ps(centre));
      for (size_t i = 0; i < tapCount; ++i) {
        // Inputs m - 1 - i on and m + i on.
        const __m512 left = windowAt(before, here, static_cast<int>(15 - i));
        const __m512 right = windowAt(here, after, static_cast<int>(i));
        sum =
            _mm512_add_ps(sum, _mm512_mul_ps(_mm512_set1_ps(taps[i]), _mm512_add_ps(left, right)));
      }
      _mm512_storeu_ps(out + m, sum);
    }
  }
  for (; m + 16 <= count; m += 16) {
    __m512 sum = _mm512_mul_ps(_mm512_loadu_ps(even + m), _mm512_set1_ps(centre));
    for (size_t i = 0; i < tapCount; ++i) {
      const __m512 pair =
          _mm512_add_ps(_mm512_loadu_ps(odd + m - 1 - i), _mm512_loadu_ps(odd + m + i));
      sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_set1_ps(taps[i]), pair));
    }
    _mm512_storeu_ps(out + m, sum);
  }
  halfBandKernel(even + m, odd + m, taps, tapCount, centre, count - m, out + m);
}

const FilterKernels kAvx512 = {dotKernel,      groupAvx512,     groupPairAvx512, groupQuadAvx512,
                               toFloatsKernel, toSamplesKernel, halfBandAvx512};

}  // namespace

const FilterKernels* const kAvx512FilterKernels = &kAvx512;

}  // namespace korvane

#else

namespace korvane {

const FilterKernels* const kAvx512FilterKernels = nullptr;

}  // namespace korvane

#endif
