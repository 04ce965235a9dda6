/*
 * Decodes runs of equal-sized ADPCM blocks on a chosen path: the AVX2 group decoder first, where
 * asked, then the SSE2 group decoder on the blocks it leaves, then decodeBlock one at a time for
 * the rest. The fastest available path is chosen once and cached, and decodeBlocks always uses it.
 */
#include "adpcm/decode_blocks.h"

#include "adpcm/decoder.h"
#include "adpcm/simd_paths.h"
#include "platform/machine.h"

namespace korvane {

namespace {

DecoderPath chooseFastest() {
  if (decoderPathAvailable(DecoderPath::kAvx2)) return DecoderPath::kAvx2;
  if (decoderPathAvailable(DecoderPath::kSse2)) return DecoderPath::kSse2;
  return DecoderPath::kScalar;
}

}  // namespace

bool decoderPathAvailable(DecoderPath path) {
  switch (path) {
    case DecoderPath::kScalar:
      return true;
    case DecoderPath::kSse2:
      return sse2Built();
    case DecoderPath::kAvx2:
      return avx2Built() && platform::processorHas(platform::VectorUnit::kAvx2);
  }
  return false;
}

DecoderPath fastestDecoderPath() {
  // A function-local static, so chooseFastest runs on the first call only and every later call
  // returns the same path.
  static const DecoderPath fastest = chooseFastest();
  return fastest;
}

int decodeBlocksWith(DecoderPath path, const uint8_t* blocks, size_t stride, int count,
                     int channels, int16_t* out) {
  const size_t blockSamples = static_cast<size_t>(blockSampleCount(stride, channels));
  int done = 0;
  if (path == DecoderPath::kAvx2) {
    done = decodeGroupsAvx2(blocks, stride, count, channels, out);
  }
  // What the wider path leaves over still goes abreast where it can.
  if (path != DecoderPath::kScalar) {
    // Picks up at block `done`, so both the input and the output pointers move on by that many
    // blocks.
    done += decodeGroupsSse2(blocks + static_cast<size_t>(done) * stride, stride, count - done,
                             channels, out + static_cast<size_t>(done) * blockSamples);
  }
  // Blocks too few for a group end here. For example, 30 stereo blocks on the AVX2 path: 16 go
  // four vectors abreast, 8 go two abreast, 4 go through SSE2 and 2 through this loop.
  for (; done < count; ++done) {
    decodeBlock(blocks + static_cast<size_t>(done) * stride, stride, channels,
                out + static_cast<size_t>(done) * blockSamples);
  }
  // Computed from `count`, not from what the paths report, since every block of one stride holds
  // the same number of samples.
  return static_cast<int>(static_cast<size_t>(count) * blockSamples);
}

int decodeBlocks(const uint8_t* blocks, size_t stride, int count, int channels, int16_t* out) {
  return decodeBlocksWith(fastestDecoderPath(), blocks, stride, count, channels, out);
}

}  // namespace korvane
