#ifndef KORVANE_ADPCM_LANE_KERNEL_H_
#define KORVANE_ADPCM_LANE_KERNEL_H_

// The block decoder run on several blocks abreast, one block channel to a vector lane: the
// samples of one channel depend on each other, but channels and blocks do not. Each SIMD
// translation unit instantiates it with its own vector operations (`Ops`). Everything here has
// internal linkage on purpose: code compiled for AVX2 must never be picked by the linker for
// the SSE2 build of the same function.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "adpcm/decoder.h"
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

// Turns eight rows of eight 16-bit values into eight columns.
inline void transpose8x8(const __m128i in[8], __m128i out[8]) {
  __m128i a[8];
  __m128i b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi16(in[2 * i], in[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(in[2 * i], in[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    const int base = 4 * i;
    b[base] = _mm_unpacklo_epi32(a[base], a[base + 2]);
    b[base + 1] = _mm_unpackhi_epi32(a[base], a[base + 2]);
    b[base + 2] = _mm_unpacklo_epi32(a[base + 1], a[base + 3]);
    b[base + 3] = _mm_unpackhi_epi32(a[base + 1], a[base + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = _mm_unpacklo_epi64(b[i], b[4 + i]);
    out[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[4 + i]);
  }
}

// Ops provides: Vec, kLanes (lanes of one vector), struct Lanes {history, coefs, delta},
// load(const int32_t*), entries(codes[], i) (the byte table entry of each lane's byte i),
// highCode/highFactor/lowCode/lowFactor(entries), step(lanes, code, factor) returning the
// unsaturated sample, and storePair(row, a, b) storing both vectors' samples saturated to 16
// bits, a's lanes first.
template <class Ops>
struct LaneDecoder {
  using Vec = typename Ops::Vec;
  using Lanes = typename Ops::Lanes;
  static constexpr int kLanes = Ops::kLanes;
  // Two vectors are decoded in step, so that one's multiplies run while the other's wait.
  // A row holds one step of both.
  static constexpr int kRowLanes = 2 * kLanes;
  static constexpr size_t kChunkBytes = 64;
  static constexpr size_t kChunkRows = 2 * kChunkBytes;

  // Mono: one block a lane, two vectors' worth. Stereo: the left channels of a vector's worth
  // of blocks in one vector, their right channels in the other.
  static int blocksPerCall(int channels) { return channels == 1 ? kRowLanes : kLanes; }

  // Sets up one channel of a vector's worth of blocks from their headers, and writes that
  // channel's two header samples, the earlier first, as each block's first frames.
  static Lanes start(const uint8_t* const blocks[], int channels, int channel,
                     int16_t* const out[]) {
    alignas(16) int32_t history[kLanes];
    alignas(16) int32_t coefs[kLanes];
    alignas(16) int32_t delta[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const AdpcmState state = channelState(blocks[l], channels, channel);
      out[l][channel] = state.sample2;
      out[l][channels + channel] = state.sample1;
      delta[l] = state.delta;
      history[l] =
          static_cast<int32_t>(static_cast<uint16_t>(state.sample1) |
                               static_cast<uint32_t>(static_cast<uint16_t>(state.sample2)) << 16);
      coefs[l] =
          static_cast<int32_t>(static_cast<uint16_t>(state.coef1) |
                               static_cast<uint32_t>(static_cast<uint16_t>(state.coef2)) << 16);
    }
    return Lanes{Ops::load(history), Ops::load(coefs), Ops::load(delta)};
  }

  // Moves `count` rows of steps, the first of them step `first` of every lane, into the
  // blocks' samples.
  static void scatter(const int16_t (*rows)[kRowLanes], size_t count, size_t first, int channels,
                      int16_t* const out[]) {
    const size_t whole = count / 8 * 8;
    for (size_t r = 0; r < whole; r += 8) {
      __m128i columns[kRowLanes];
      for (int tile = 0; tile < kRowLanes / 8; ++tile) {
        __m128i tileRows[8];
        for (int q = 0; q < 8; ++q) {
          tileRows[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[r + q] + 8 * tile));
        }
        transpose8x8(tileRows, columns + 8 * tile);
      }
      if (channels == 1) {
        for (int j = 0; j < kRowLanes; ++j) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[j] + 2 + first + r), columns[j]);
        }
      } else {
        for (int j = 0; j < kLanes; ++j) {
          int16_t* frame = out[j] + 2 * (2 + first + r);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(frame),
                           _mm_unpacklo_epi16(columns[j], columns[kLanes + j]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + 8),
                           _mm_unpackhi_epi16(columns[j], columns[kLanes + j]));
        }
      }
    }
    for (size_t r = whole; r < count; ++r) {
      if (channels == 1) {
        for (int j = 0; j < kRowLanes; ++j) out[j][2 + first + r] = rows[r][j];
      } else {
        for (int j = 0; j < kLanes; ++j) {
          out[j][2 * (2 + first + r)] = rows[r][j];
          out[j][2 * (2 + first + r) + 1] = rows[r][kLanes + j];
        }
      }
    }
  }

  // Decodes blocksPerCall(channels) whole blocks of `stride` bytes each into `out`, one block's
  // samples after another's.
  static void decode(const uint8_t* blocks, size_t stride, int channels, int16_t* out) {
    const size_t header = kBlockHeaderBytes * static_cast<size_t>(channels);
    const size_t codeBytes = stride - header;
    const size_t blockSamples = static_cast<size_t>(blockSampleCount(stride, channels));
    const int count = blocksPerCall(channels);
    const uint8_t* starts[kRowLanes];
    const uint8_t* codes[kRowLanes];
    int16_t* outs[kRowLanes];
    for (int b = 0; b < count; ++b) {
      starts[b] = blocks + static_cast<size_t>(b) * stride;
      codes[b] = starts[b] + header;
      outs[b] = out + static_cast<size_t>(b) * blockSamples;
    }
    alignas(16) int16_t rows[kChunkRows][kRowLanes];
    if (channels == 1) {
      Lanes first = start(starts, 1, 0, outs);
      Lanes second = start(starts + kLanes, 1, 0, outs + kLanes);
      for (size_t c = 0; c < codeBytes; c += kChunkBytes) {
        const size_t bytes = codeBytes - c < kChunkBytes ? codeBytes - c : kChunkBytes;
        for (size_t i = 0; i < bytes; ++i) {
          const Vec a = Ops::entries(codes, c + i);
          const Vec b = Ops::entries(codes + kLanes, c + i);
          const Vec highA = Ops::step(first, Ops::highCode(a), Ops::highFactor(a));
          const Vec highB = Ops::step(second, Ops::highCode(b), Ops::highFactor(b));
          Ops::storePair(rows[2 * i], highA, highB);
          const Vec lowA = Ops::step(first, Ops::lowCode(a), Ops::lowFactor(a));
          const Vec lowB = Ops::step(second, Ops::lowCode(b), Ops::lowFactor(b));
          Ops::storePair(rows[2 * i + 1], lowA, lowB);
        }
        scatter(rows, 2 * bytes, 2 * c, 1, outs);
      }
    } else {
      Lanes left = start(starts, 2, 0, outs);
      Lanes right = start(starts, 2, 1, outs);
      for (size_t c = 0; c < codeBytes; c += kChunkBytes) {
        const size_t bytes = codeBytes - c < kChunkBytes ? codeBytes - c : kChunkBytes;
        for (size_t i = 0; i < bytes; ++i) {
          const Vec e = Ops::entries(codes, c + i);
          const Vec l = Ops::step(left, Ops::highCode(e), Ops::highFactor(e));
          const Vec r = Ops::step(right, Ops::lowCode(e), Ops::lowFactor(e));
          Ops::storePair(rows[i], l, r);
        }
        scatter(rows, bytes, c, 2, outs);
      }
    }
  }

  // Decodes as many groups of whole blocks as `count` holds; returns the blocks done.
  static int decodeGroups(const uint8_t* blocks, size_t stride, int count, int channels,
                          int16_t* out) {
    const int perCall = blocksPerCall(channels);
    const size_t blockSamples = static_cast<size_t>(blockSampleCount(stride, channels));
    int done = 0;
    for (; done + perCall <= count; done += perCall) {
      decode(blocks + static_cast<size_t>(done) * stride, stride, channels,
             out + static_cast<size_t>(done) * blockSamples);
    }
    return done;
  }
};

}  // namespace
}  // namespace korvane

#endif  // KORVANE_ADPCM_LANE_KERNEL_H_
