#include "adpcm/decode_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adpcm/decoder.h"
#include "adpcm/simd_paths.h"
#include "test_support.h"

namespace korvane {
namespace {

const DecoderPath kPaths[] = {DecoderPath::kScalar, DecoderPath::kSse2, DecoderPath::kAvx2};

std::string nameOf(DecoderPath path) {
  switch (path) {
    case DecoderPath::kScalar:
      return "scalar";
    case DecoderPath::kSse2:
      return "SSE2";
    case DecoderPath::kAvx2:
      return "AVX2";
  }
  return "?";
}

// Every path must give exactly what the one-block decoder gives, block for block.
void expectSameAsOneAtATime(const std::vector<uint8_t>& blocks, size_t stride, int channels) {
  const int count = static_cast<int>(blocks.size() / stride);
  const size_t perBlock = static_cast<size_t>(blockSampleCount(stride, channels));
  std::vector<int16_t> single(static_cast<size_t>(count) * perBlock);
  for (int b = 0; b < count; ++b) {
    decodeBlock(blocks.data() + static_cast<size_t>(b) * stride, stride, channels,
                single.data() + static_cast<size_t>(b) * perBlock);
  }
  for (const DecoderPath path : kPaths) {
    if (!decoderPathAvailable(path)) continue;
    SCOPED_TRACE(nameOf(path));
    // One sample more than needed, to see that nothing is written past the end.
    std::vector<int16_t> abreast(single.size() + 1, 0x5A5A);
    ASSERT_EQ(decodeBlocksWith(path, blocks.data(), stride, count, channels, abreast.data()),
              static_cast<int>(single.size()));
    EXPECT_EQ(abreast.back(), 0x5A5A);
    abreast.pop_back();
    ASSERT_EQ(abreast, single) << "stride " << stride << ", " << count << " blocks, " << channels
                               << " channels";
  }
}

TEST(DecodeBlocks, EveryPathMatchesOneBlockAtATimeOnRandomBlocks) {
  // Random bytes reach every predictor, huge and negative deltas, saturation and wrapping;
  // the strides cover blocks with no codes at all, odd lengths, and more than one chunk of the
  // abreast decoder; the counts cover partial groups on every path, and mono groups of four
  // vectors, then of two, then of the narrower path, in one call.
  std::mt19937 random(12345);
  for (const int channels : {1, 2}) {
    for (const size_t stride : {size_t{14}, size_t{15}, size_t{22}, size_t{128}, size_t{256},
                                size_t{300}, size_t{512}, size_t{1024}, size_t{2048}}) {
      for (const int count : {1, 3, 4, 5, 8, 9, 16, 17, 40, 56}) {
        std::vector<uint8_t> blocks(stride * static_cast<size_t>(count));
        for (uint8_t& byte : blocks) byte = static_cast<uint8_t>(random());
        expectSameAsOneAtATime(blocks, stride, channels);
      }
    }
  }
}

TEST(DecodeBlocks, EveryPathMatchesOneBlockAtATimeOnRealRecordings) {
  for (const char* name :
       {"sox_speech.wav", "ffmpeg_square.wav", "ffmpeg_list_1024.wav", "ffmpeg_list_4096.wav",
        "sox_22k.wav", "sox_stereo.wav", "ffmpeg_stereo.wav", "sndfile_stereo.wav"}) {
    SCOPED_TRACE(name);
    const std::string file = readFixture(name);
    const size_t data = dataOffsetOf(file);
    const size_t stride = blockAlignOf(file);
    const int channels = static_cast<uint8_t>(file.at(22));
    const size_t whole = (file.size() - data) / stride;
    ASSERT_GT(whole, 0u);
    std::vector<uint8_t> blocks(file.begin() + static_cast<long>(data),
                                file.begin() + static_cast<long>(data + whole * stride));
    // Repeated to fill the widest path's groups of every size.
    const std::vector<uint8_t> once = blocks;
    while (blocks.size() < 60 * stride) blocks.insert(blocks.end(), once.begin(), once.end());
    expectSameAsOneAtATime(blocks, stride, channels);
  }
}

TEST(DecodeBlocks, FastestPathIsAvailable) {
  EXPECT_TRUE(decoderPathAvailable(fastestDecoderPath()));
  EXPECT_TRUE(decoderPathAvailable(DecoderPath::kScalar));
}

#if defined(__x86_64__) || defined(__i386__)
// The tests above pass over a path that was not built; on x86 both must be, or a build with
// stubs in their place would pass unseen.
TEST(DecodeBlocks, VectorPathsAreBuiltOnX86) {
  EXPECT_TRUE(sse2Built());
  EXPECT_TRUE(avx2Built());
  EXPECT_TRUE(decoderPathAvailable(DecoderPath::kSse2));
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_TRUE(decoderPathAvailable(DecoderPath::kAvx2));
  }
}
#endif

}  // namespace
}  // namespace korvane
