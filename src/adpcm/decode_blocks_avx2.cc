// Compiled with -mavx2 where the compiler targets x86; used only when the processor says it
// has AVX2.
#include "adpcm/simd_paths.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "adpcm/lane_kernel.h"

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
  static Vec entries(const uint8_t* const codes[], size_t i) {
    return _mm256_set_epi32(tableEntry(codes[7], i), tableEntry(codes[6], i),
                            tableEntry(codes[5], i), tableEntry(codes[4], i),
                            tableEntry(codes[3], i), tableEntry(codes[2], i),
                            tableEntry(codes[1], i), tableEntry(codes[0], i));
  }
  static Vec highCode(Vec e) { return _mm256_srai_epi32(_mm256_slli_epi32(e, 8), 28); }
  static Vec highFactor(Vec e) { return _mm256_and_si256(e, _mm256_set1_epi32(0x3FF)); }
  static Vec lowCode(Vec e) { return _mm256_srai_epi32(e, 28); }
  static Vec lowFactor(Vec e) {
    return _mm256_and_si256(_mm256_srli_epi32(e, 10), _mm256_set1_epi32(0x3FF));
  }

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
  return LaneDecoder<Avx2>::decodeGroups(blocks, stride, count, channels, out);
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
