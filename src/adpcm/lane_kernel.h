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

namespace korvane {
namespace {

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

// Code bytes taken from each lane at once: one 16-byte load a lane, where a build loads them.
constexpr size_t kStepBytes = 16;

// Ops provides:
// - Vec, kLanes (lanes of one vector), struct Lanes {history, coefs, delta}, load(int32_t*);
// - codes(codes[], i, n, out): for each of the n <= kStepBytes steps from byte i on, a vector
//   of what each lane's code byte says, in whatever form the build reads fastest; no lane's
//   bytes beyond i + n are read;
// - highCode, highFactor, lowCode, lowFactor of such a vector;
// - step(lanes, code, factor), returning the unsaturated sample;
// - storePair(row, a, b), storing both vectors' samples saturated to 16 bits, a's lanes first.
// kVectors vectors (an even number) are decoded in step, so that some's multiplies run while
// the others' wait: each sample waits for the one before it in its lane.
template <class Ops, int kVectors>
struct LaneDecoder {
  using Vec = typename Ops::Vec;
  using Lanes = typename Ops::Lanes;
  static constexpr int kLanes = Ops::kLanes;
  // A row holds one step of every vector.
  static constexpr int kRowLanes = kVectors * kLanes;
  static_assert(kVectors % 2 == 0 && kRowLanes % 8 == 0, "rows are stored and moved in pairs");
  static constexpr size_t kChunkBytes = 64;
  static constexpr size_t kChunkRows = 2 * kChunkBytes;
  static_assert(kChunkBytes % kStepBytes == 0, "a chunk is whole steps of code bytes");

  // Mono: one block a lane, each vector a lane's worth of blocks. Stereo: the vectors in pairs,
  // the left channels of a vector's worth of blocks, then their right channels.
  static int blocksPerCall(int channels) { return channels == 1 ? kRowLanes : kRowLanes / 2; }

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

  // Stores one step of every vector as a row.
  static void storeRow(int16_t* row, const Vec samples[kVectors]) {
    for (int p = 0; p < kVectors / 2; ++p) {
      Ops::storePair(row + 2 * kLanes * p, samples[2 * p], samples[2 * p + 1]);
    }
  }

  // Where column j of a row goes: mono, block j; stereo, in each pair of vectors, the left
  // channel of the pair's lanes' blocks, then their right.
  static int blockOf(int column, int channels) {
    if (channels == 1) return column;
    return column / (2 * kLanes) * kLanes + column % kLanes;
  }
  static int channelOf(int column, int channels) { return channels == 1 ? 0 : column / kLanes % 2; }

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
        for (int p = 0; p < kVectors / 2; ++p) {
          const __m128i* left = columns + 2 * kLanes * p;
          const __m128i* right = left + kLanes;
          for (int j = 0; j < kLanes; ++j) {
            int16_t* frame = out[kLanes * p + j] + 2 * (2 + first + r);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame),
                             _mm_unpacklo_epi16(left[j], right[j]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + 8),
                             _mm_unpackhi_epi16(left[j], right[j]));
          }
        }
      }
    }
    for (size_t r = whole; r < count; ++r) {
      for (int j = 0; j < kRowLanes; ++j) {
        out[blockOf(j, channels)][channels * (2 + first + r) + channelOf(j, channels)] = rows[r][j];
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
    Lanes lanes[kVectors];
    Vec samples[kVectors];
    if (channels == 1) {
      for (int v = 0; v < kVectors; ++v) {
        lanes[v] = start(starts + kLanes * v, 1, 0, outs + kLanes * v);
      }
      for (size_t c = 0; c < codeBytes; c += kChunkBytes) {
        const size_t bytes = codeBytes - c < kChunkBytes ? codeBytes - c : kChunkBytes;
        for (size_t s = 0; s < bytes; s += kStepBytes) {
          const size_t n = bytes - s < kStepBytes ? bytes - s : kStepBytes;
          Vec stepCodes[kVectors][kStepBytes];
          for (int v = 0; v < kVectors; ++v) Ops::codes(codes + kLanes * v, c + s, n, stepCodes[v]);
          for (size_t j = 0; j < n; ++j) {
            for (int v = 0; v < kVectors; ++v) {
              const Vec e = stepCodes[v][j];
              samples[v] = Ops::step(lanes[v], Ops::highCode(e), Ops::highFactor(e));
            }
            storeRow(rows[2 * (s + j)], samples);
            for (int v = 0; v < kVectors; ++v) {
              const Vec e = stepCodes[v][j];
              samples[v] = Ops::step(lanes[v], Ops::lowCode(e), Ops::lowFactor(e));
            }
            storeRow(rows[2 * (s + j) + 1], samples);
          }
        }
        scatter(rows, 2 * bytes, 2 * c, 1, outs);
      }
    } else {
      for (int p = 0; p < kVectors / 2; ++p) {
        lanes[2 * p] = start(starts + kLanes * p, 2, 0, outs + kLanes * p);
        lanes[2 * p + 1] = start(starts + kLanes * p, 2, 1, outs + kLanes * p);
      }
      for (size_t c = 0; c < codeBytes; c += kChunkBytes) {
        const size_t bytes = codeBytes - c < kChunkBytes ? codeBytes - c : kChunkBytes;
        for (size_t s = 0; s < bytes; s += kStepBytes) {
          const size_t n = bytes - s < kStepBytes ? bytes - s : kStepBytes;
          Vec stepCodes[kVectors / 2][kStepBytes];
          for (int p = 0; p < kVectors / 2; ++p) {
            Ops::codes(codes + kLanes * p, c + s, n, stepCodes[p]);
          }
          for (size_t j = 0; j < n; ++j) {
            for (int p = 0; p < kVectors / 2; ++p) {
              const Vec e = stepCodes[p][j];
              samples[2 * p] = Ops::step(lanes[2 * p], Ops::highCode(e), Ops::highFactor(e));
              samples[2 * p + 1] = Ops::step(lanes[2 * p + 1], Ops::lowCode(e), Ops::lowFactor(e));
            }
            storeRow(rows[s + j], samples);
          }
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
