#include "adpcm/simd_paths.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "adpcm/lane_kernel.h"
#include "adpcm/tables.h"

namespace korvane {

namespace {

// Everything one code byte contributes, looked up once: the adaptation factors of its two
// nibbles (bits 0-9 high nibble, 10-19 low nibble) and the nibbles themselves (bits 20-23 and
// 28-31), placed so that an arithmetic shift yields them sign-extended.
struct ByteTable {
  uint32_t entry[256];
};

constexpr ByteTable makeByteTable() {
  ByteTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned high = byte >> 4;
    const unsigned low = byte & 0x0F;
    table.entry[byte] = static_cast<uint32_t>(AdaptationTable[high]) |
                        static_cast<uint32_t>(AdaptationTable[low]) << 10 | high << 20 | low << 28;
  }
  return table;
}

constexpr ByteTable kByteTable = makeByteTable();

inline int32_t tableEntry(const uint8_t* codes, size_t i) {
  return static_cast<int32_t>(kByteTable.entry[codes[i]]);
}

// The low 32 bits of four 32-bit products; SSE2 has no single instruction for it.
inline __m128i multiplyLow(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

struct Sse2 {
  using Vec = __m128i;
  static constexpr int kLanes = 4;

  // Each lane of `history` holds sample1 in its low half and sample2 in its high half, and
  // `coefs` the matching pair, so that one multiply-add gives the predictions' sums; they
  // cannot overflow, as the samples and coefficients are small.
  struct Lanes {
    Vec history;
    Vec coefs;
    Vec delta;
  };

  static Vec load(const int32_t* values) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  }
  // Each lane's byte table entry: without byte shuffles or lane permutations, a lookup a byte
  // is the cheapest way to the factors.
  static void codes(const uint8_t* const codes[], size_t i, size_t n, Vec out[]) {
    for (size_t j = 0; j < n; ++j) {
      out[j] = _mm_set_epi32(tableEntry(codes[3], i + j), tableEntry(codes[2], i + j),
                             tableEntry(codes[1], i + j), tableEntry(codes[0], i + j));
    }
  }
  static Vec highCode(Vec e) { return _mm_srai_epi32(_mm_slli_epi32(e, 8), 28); }
  static Vec highFactor(Vec e) { return _mm_and_si128(e, _mm_set1_epi32(0x3FF)); }
  static Vec lowCode(Vec e) { return _mm_srai_epi32(e, 28); }
  static Vec lowFactor(Vec e) {
    return _mm_and_si128(_mm_srli_epi32(e, 10), _mm_set1_epi32(0x3FF));
  }

  // decodeSample for every lane, bit for bit.
  static Vec step(Lanes& lanes, Vec signedCode, Vec factor) {
    const __m128i sum = _mm_madd_epi16(lanes.history, lanes.coefs);
    const __m128i roundUp = _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32(255));
    const __m128i prediction = _mm_srai_epi32(_mm_add_epi32(sum, roundUp), 8);
    const __m128i value = _mm_add_epi32(prediction, multiplyLow(signedCode, lanes.delta));
    const __m128i saturated = _mm_packs_epi32(value, value);
    lanes.history = _mm_or_si128(_mm_unpacklo_epi16(saturated, _mm_setzero_si128()),
                                 _mm_slli_epi32(lanes.history, 16));
    const __m128i adapted = _mm_srai_epi32(multiplyLow(factor, lanes.delta), 8);
    const __m128i floor = _mm_set1_epi32(16);
    const __m128i above = _mm_cmpgt_epi32(adapted, floor);
    lanes.delta = _mm_or_si128(_mm_and_si128(above, adapted), _mm_andnot_si128(above, floor));
    return value;
  }

  static void storePair(int16_t* row, Vec a, Vec b) {
    _mm_store_si128(reinterpret_cast<__m128i*>(row), _mm_packs_epi32(a, b));
  }
};

}  // namespace

int decodeGroupsSse2(const uint8_t* blocks, size_t stride, int count, int channels, int16_t* out) {
  return LaneDecoder<Sse2, 2>::decodeGroups(blocks, stride, count, channels, out);
}

bool sse2Built() {
  return true;
}

}  // namespace korvane

#else

namespace korvane {

int decodeGroupsSse2(const uint8_t*, size_t, int, int, int16_t*) {
  return 0;
}

bool sse2Built() {
  return false;
}

}  // namespace korvane

#endif
