// The filter kernels' code, included once by each build of them (filter_kernels_portable.cc,
// filter_kernels_avx2.cc), each compiled for its instruction set.
#ifndef KORVANE_RESAMPLE_FILTER_KERNELS_IMPL_H_
#define KORVANE_RESAMPLE_FILTER_KERNELS_IMPL_H_

#include <cstdint>
#include <cstring>

#include "resample/filter_kernels.h"

namespace korvane {
namespace {

// Eight floats abreast. Passed by reference only, so that no calling convention depends on
// the build's vector width.
typedef float Lanes __attribute__((vector_size(32)));

inline void load(Lanes& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

inline void addProduct(Lanes& sum, const float* taps, const float* samples) {
  Lanes t;
  Lanes s;
  load(t, taps);
  load(s, samples);
  sum += t * s;
}

inline float sumLanes(const Lanes& a, const Lanes& b, const Lanes& c, const Lanes& d) {
  const Lanes v = (a + b) + (c + d);
  return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

// Four sums, so that four additions are in flight at once; what is left of the length
// (8, 16 or 24 values) goes to the first sums in turn. The sums are named, not an array, so
// that they stay in registers.
inline float dotKernel(const float* taps, const float* samples, size_t length) {
  Lanes s0 = {};
  Lanes s1 = {};
  Lanes s2 = {};
  Lanes s3 = {};
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    addProduct(s0, taps + i, samples + i);
    addProduct(s1, taps + i + 8, samples + i + 8);
    addProduct(s2, taps + i + 16, samples + i + 16);
    addProduct(s3, taps + i + 24, samples + i + 24);
  }
  if (i < length) addProduct(s0, taps + i, samples + i);
  if (i + 8 < length) addProduct(s1, taps + i + 8, samples + i + 8);
  if (i + 16 < length) addProduct(s2, taps + i + 16, samples + i + 16);
  return sumLanes(s0, s1, s2, s3);
}

// Sixteen outputs as two halves of eight lanes; each output's four sums run over every fourth
// input.
inline void groupKernel(const float* table, const float* samples, size_t length, float* out) {
  Lanes a0 = {};
  Lanes a1 = {};
  Lanes a2 = {};
  Lanes a3 = {};
  Lanes b0 = {};
  Lanes b1 = {};
  Lanes b2 = {};
  Lanes b3 = {};
  for (size_t u = 0; u < length; u += 4) {
    const float* t = table + 16 * u;
    Lanes c;
    load(c, t);
    a0 += c * samples[u];
    load(c, t + 8);
    b0 += c * samples[u];
    load(c, t + 16);
    a1 += c * samples[u + 1];
    load(c, t + 24);
    b1 += c * samples[u + 1];
    load(c, t + 32);
    a2 += c * samples[u + 2];
    load(c, t + 40);
    b2 += c * samples[u + 2];
    load(c, t + 48);
    a3 += c * samples[u + 3];
    load(c, t + 56);
    b3 += c * samples[u + 3];
  }
  const Lanes low = (a0 + a1) + (a2 + a3);
  const Lanes high = (b0 + b1) + (b2 + b3);
  std::memcpy(out, &low, sizeof low);
  std::memcpy(out + 8, &high, sizeof high);
}

// Where sixteen lanes take two registers, two groups at once would need more registers than
// there are: the pair is made one group after the other.
inline void groupPairKernel(const float* table, const float* first, const float* second,
                            size_t length, float* firstOut, float* secondOut) {
  groupKernel(table, first, length, firstOut);
  groupKernel(table, second, length, secondOut);
}

inline void groupQuadKernel(const float* table, const float* const inputs[4], size_t length,
                            float* const outs[4]) {
  groupPairKernel(table, inputs[0], inputs[1], length, outs[0], outs[1]);
  groupPairKernel(table, inputs[2], inputs[3], length, outs[2], outs[3]);
}

typedef int16_t Shorts8 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef uint32_t Words8 __attribute__((vector_size(32)));
typedef int64_t Longs8 __attribute__((vector_size(64)));

// Keeps the low 16 bits of each lane, sign-extended (shifted up unsigned, so that no signed
// value overflows).
inline void keepLowHalves(Ints8& lanes) {
  lanes = reinterpret_cast<Ints8>(reinterpret_cast<Words8>(lanes) << 16) >> 16;
}

// The strides that occur (1 and 2 for a channel of mono and stereo, twice that for the even or
// odd inputs of a halving) take eight samples at a time. A wanted sample is the low half of a
// 32-bit lane (stride 2) or the low quarter of a 64-bit one (stride 4): shifting it to the top
// and back extends its sign, with no shuffle of 16-bit lanes, which the narrower instruction
// sets lack and would leave to one insertion a sample.
template <size_t kStride>
inline void toFloatsStrided(const int16_t* in, size_t count, float* out) {
  size_t i = 0;
  // A strided load spans 8 × kStride samples, the last kStride - 1 of them past the eighth
  // wanted one: those must lie within the input too.
  constexpr size_t kSpan = kStride == 1 ? 8 : 9;
  for (; i + kSpan <= count; i += 8) {
    Ints8 picked;
    if constexpr (kStride == 1) {
      Shorts8 all;
      std::memcpy(&all, in + i, sizeof all);
      picked = __builtin_convertvector(all, Ints8);
    } else if constexpr (kStride == 2) {
      std::memcpy(&picked, in + 2 * i, sizeof picked);
      keepLowHalves(picked);
    } else {
      Longs8 all;
      std::memcpy(&all, in + 4 * i, sizeof all);
      picked = __builtin_convertvector(all, Ints8);
      keepLowHalves(picked);
    }
    const Lanes values = __builtin_convertvector(picked, Lanes);
    std::memcpy(out + i, &values, sizeof values);
  }
  for (; i < count; ++i) out[i] = in[i * kStride];
}

inline void toFloatsKernel(const int16_t* in, size_t count, size_t stride, float* out) {
  if (stride == 1) {
    toFloatsStrided<1>(in, count, out);
  } else if (stride == 2) {
    toFloatsStrided<2>(in, count, out);
  } else if (stride == 4) {
    toFloatsStrided<4>(in, count, out);
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = in[i * stride];
  }
}

// Adding and taking away 1.5 × 2^23 rounds to the nearest integer, ties to even, in the default
// rounding mode: no library call, eight values at a time.
inline void toSamplesKernel(const float* values, size_t count, int16_t* samples, size_t stride) {
  constexpr float kRound = 12582912.0f;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    Lanes v;
    load(v, values + i);
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    v = (v + kRound) - kRound;
    const Ints8 n = __builtin_convertvector(v, Ints8);
    if (stride == 1) {
      const Shorts8 narrowed = __builtin_convertvector(n, Shorts8);
      std::memcpy(samples + i, &narrowed, sizeof narrowed);
    } else {
      for (size_t k = 0; k < 8; ++k) samples[(i + k) * stride] = static_cast<int16_t>(n[k]);
    }
  }
  for (; i < count; ++i) {
    float v = values[i];
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    samples[i * stride] = static_cast<int16_t>((v + kRound) - kRound);
  }
}

// Eight outputs abreast, then one at a time with the same operations in the same order.
inline void halfBandKernel(const float* even, const float* odd, const float* taps, size_t tapCount,
                           float centre, size_t count, float* out) {
  size_t m = 0;
  for (; m + 8 <= count; m += 8) {
    Lanes sum;
    load(sum, even + m);
    sum *= centre;
    for (size_t i = 0; i < tapCount; ++i) {
      Lanes before;
      Lanes after;
      load(before, odd + m - 1 - i);
      load(after, odd + m + i);
      sum += taps[i] * (before + after);
    }
    std::memcpy(out + m, &sum, sizeof sum);
  }
  for (; m < count; ++m) {
    float sum = centre * even[m];
    for (size_t i = 0; i < tapCount; ++i) sum += taps[i] * (*(odd + m - 1 - i) + odd[m + i]);
    out[m] = sum;
  }
}

}  // namespace
}  // namespace korvane

#endif  // KORVANE_RESAMPLE_FILTER_KERNELS_IMPL_H_
