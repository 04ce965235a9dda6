// Compiled with -mavx2 where the compiler targets x86; used only when the processor says it
// has AVX2.
#include "adpcm/simd_paths.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstring>

#include "adpcm/lane_kernel.h"
#include "adpcm/tables.h"

namespace korvane {

namespace {

struct Avx2 {
  using Vec = __m256i;
  static constexpr int kLanes = 8;

  // As in the SSE2 build: sample1 and sample2 share a lane, as do the two coefficients.
  struct Lanes {
    Vec history;
    Vec coefs;
    Vec delta;
  };

  static Vec load(const int32_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  }
  // Each lane's code byte itself, zero-extended: sixteen bytes of each of the eight lanes are
  // loaded at once and turned into sixteen vectors of a step each by byte interleaving, where
  // a table lookup a byte and an insertion a lane cost more than the decoding step itself.
  static void codes(const uint8_t* const codes[], size_t i, size_t n, Vec out[]) {
    static_assert(kStepBytes == sizeof(__m128i), "a lane's step bytes are one load");
    __m128i rows[8];
    for (int l = 0; l < 8; ++l) {
      if (n == kStepBytes) {
        rows[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes[l] + i));
      } else {
        // The block's last bytes: a whole load would read past it, maybe past the input.
        alignas(16) uint8_t last[kStepBytes] = {};
        std::memcpy(last, codes[l] + i, n);
        rows[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
      }
    }
    // Lanes 2p and 2p + 1 side by side: steps 0-7, then steps 8-15.
    __m128i pairs[8];
    for (int p = 0; p < 4; ++p) {
      pairs[2 * p] = _mm_unpacklo_epi8(rows[2 * p], rows[2 * p + 1]);
      pairs[2 * p + 1] = _mm_unpackhi_epi8(rows[2 * p], rows[2 * p + 1]);
    }
    // Lanes 0-3 of steps 0-3, 4-7, 8-11, 12-15; then the same of lanes 4-7.
    __m128i quads[8];
    for (int h = 0; h < 2; ++h) {
      const __m128i* from = pairs + 4 * h;
      __m128i* to = quads + 4 * h;
      to[0] = _mm_unpacklo_epi16(from[0], from[2]);
      to[1] = _mm_unpackhi_epi16(from[0], from[2]);
      to[2] = _mm_unpacklo_epi16(from[1], from[3]);
      to[3] = _mm_unpackhi_epi16(from[1], from[3]);
    }
    // All eight lanes of two steps each, then one vector a step.
    for (int q = 0; q < 4; ++q) {
      const __m128i even = _mm_unpacklo_epi32(quads[q], quads[4 + q]);
      const __m128i odd = _mm_unpackhi_epi32(quads[q], quads[4 + q]);
      out[4 * q] = _mm256_cvtepu8_epi32(even);
      out[4 * q + 1] = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(even, even));
      out[4 * q + 2] = _mm256_cvtepu8_epi32(odd);
      out[4 * q + 3] = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(odd, odd));
    }
  }
  // Shifted to the top and back, so that the nibble comes out sign-extended.
  static Vec highCode(Vec b) { return _mm256_srai_epi32(_mm256_slli_epi32(b, 24), 28); }
  static Vec lowCode(Vec b) { return _mm256_srai_epi32(_mm256_slli_epi32(b, 28), 28); }
  // The factor of nibble n: a permutation picks by n's low three bits from either half of the
  // table, and `top`, whose sign is n's high bit, chooses the half.
  static Vec factorOf(Vec n, Vec top) {
    const __m256i first = _mm256_setr_epi32(
        AdaptationTable[0], AdaptationTable[1], AdaptationTable[2], AdaptationTable[3],
        AdaptationTable[4], AdaptationTable[5], AdaptationTable[6], AdaptationTable[7]);
    const __m256i second = _mm256_setr_epi32(
        AdaptationTable[8], AdaptationTable[9], AdaptationTable[10], AdaptationTable[11],
        AdaptationTable[12], AdaptationTable[13], AdaptationTable[14], AdaptationTable[15]);
    return _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(first, n)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(second, n)), _mm256_castsi256_ps(top)));
  }
  static Vec highFactor(Vec b) {
    return factorOf(_mm256_srli_epi32(b, 4), _mm256_slli_epi32(b, 24));
  }
  static Vec lowFactor(Vec b) { return factorOf(b, _mm256_slli_epi32(b, 28)); }

  // decodeSample for every lane, bit for bit. The 16-bit packing works within each 128-bit
  // half, which keeps every lane's sample in its own lane here. Each sample waits for the one
  // before, so the steps from the history to the next history are kept few: the sum over 256
  // is rounded toward zero by its magnitude and sign (not by adding 255 to negative sums), and
  // the new history interleaves the new sample with the old sample1, picked beforehand.
  static Vec step(Lanes& lanes, Vec signedCode, Vec factor) {
    const __m256i sample1 = _mm256_shuffle_epi8(
        lanes.history, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                                        1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i sum = _mm256_madd_epi16(lanes.history, lanes.coefs);
    const __m256i prediction = _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(sum), 8), sum);
    const __m256i value = _mm256_add_epi32(prediction, _mm256_mullo_epi32(signedCode, lanes.delta));
    lanes.history = _mm256_unpacklo_epi16(_mm256_packs_epi32(value, value), sample1);
    lanes.delta = _mm256_max_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(factor, lanes.delta), 8),
                                   _mm256_set1_epi32(16));
    return value;
  }

  // The pack interleaves the 128-bit halves of a and b; the permutation puts a's lanes first.
  static void storePair(int16_t* row, Vec a, Vec b) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
};

}  // namespace

int decodeGroupsAvx2(const uint8_t* blocks, size_t stride, int count, int channels, int16_t* out) {
  // Four vectors in step are a tenth to a sixth faster than two in the decoder's benchmark
  // (six are no faster), and a batch of 2,000 short recordings takes 0.98 of the time with them
  // (whole processes, paired); a group of two still takes what is left, so that a piece of the
  // pipeline need not be four vectors' worth.
  const int done = LaneDecoder<Avx2, 4>::decodeGroups(blocks, stride, count, channels, out);
  const size_t blockSamples = static_cast<size_t>(blockSampleCount(stride, channels));
  return done + LaneDecoder<Avx2, 2>::decodeGroups(blocks + static_cast<size_t>(done) * stride,
                                                   stride, count - done, channels,
                                                   out + static_cast<size_t>(done) * blockSamples);
}

bool avx2Built() {
  return true;
}

}  // namespace korvane

#else

namespace korvane {

int decodeGroupsAvx2(const uint8_t*, size_t, int, int, int16_t*) {
  return 0;
}

bool avx2Built() {
  return false;
}

}  // namespace korvane

#endif
