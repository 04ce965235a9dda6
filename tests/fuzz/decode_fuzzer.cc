// The decoder and the resampler over bytes in memory, thousands of inputs a second. The first
// bytes choose the channels, the block size and the rate; the rest are blocks, the last one
// possibly cut short. Every decoder path must give the samples of the one-block-at-a-time
// decoder, and the resampler the same samples on its portable path in one push as on the
// fastest path pushed in two pieces, as many as the recording's length at 8000 Hz.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adpcm/decode_blocks.h"
#include "adpcm/decoder.h"
#include "check.h"
#include "resample/resampler.h"

using namespace korvane;

namespace {

// Rates on both sides of 8000 Hz and both kinds of polyphase stage (a short period, an odd
// one); no more than the resampler keeps, so that their filters are designed once.
constexpr uint32_t kRates[] = {8000, 6000, 22050, 44100, 11127};

std::vector<int16_t> resampleChannel(const std::vector<int16_t>& samples, int channels, int channel,
                                     uint32_t rate, FilterPath path, size_t split) {
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  static ResamplerDesigns designs;
  ChannelResampler resampler(designs.forRate(rate), path);
  std::vector<float> values(resampler.maxOutput(frames) + 16);
  const size_t stride = static_cast<size_t>(channels);
  size_t made = resampler.push(samples.data() + channel, split, stride, values.data());
  made += resampler.push(samples.data() + channel + split * stride, frames - split, stride,
                         values.data() + made);
  for (;;) {
    values.resize(made + 16);
    const size_t more = resampler.finish(values.data() + made, 16);
    if (more == 0) break;
    made += more;
  }
  std::vector<int16_t> out(made);
  roundToSamples(values.data(), made, out.data(), 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int channels = 1 + (data[0] & 1);
  const size_t least = kBlockHeaderBytes * static_cast<size_t>(channels);
  const size_t blockSize = least + (data[1] | (data[2] & 0x0F) << 8);
  const uint32_t rate = kRates[data[3] % (sizeof kRates / sizeof kRates[0])];
  const uint8_t* blocks = data + 4;
  const size_t bytes = size - 4;
  const size_t whole = bytes / blockSize;
  const size_t blockSamples = static_cast<size_t>(blockSampleCount(blockSize, channels));

  std::vector<int16_t> expected((whole + 1) * blockSamples);
  size_t count = 0;
  for (size_t b = 0; b < whole; ++b) {
    count += static_cast<size_t>(
        decodeBlock(blocks + b * blockSize, blockSize, channels, expected.data() + count));
  }
  count += static_cast<size_t>(decodeBlock(blocks + whole * blockSize, bytes % blockSize, channels,
                                           expected.data() + count));
  expected.resize(count);

  for (const DecoderPath path : {DecoderPath::kScalar, DecoderPath::kSse2, DecoderPath::kAvx2}) {
    if (!decoderPathAvailable(path) || whole == 0) continue;
    std::vector<int16_t> samples(whole * blockSamples);
    const int made = decodeBlocksWith(path, blocks, blockSize, static_cast<int>(whole), channels,
                                      samples.data());
    check(static_cast<size_t>(made) == samples.size(), "a path decodes every sample");
    check(std::memcmp(samples.data(), expected.data(), samples.size() * 2) == 0,
          "every decoder path gives the one-block decoder's samples");
  }

  if (!resamples(rate) || expected.empty()) return 0;
  const size_t frames = expected.size() / static_cast<size_t>(channels);
  const size_t split = size > 4 ? data[size - 1] * frames / 255 : 0;
  for (int c = 0; c < channels; ++c) {
    const std::vector<int16_t> whole =
        resampleChannel(expected, channels, c, rate, FilterPath::kPortable, 0);
    const std::vector<int16_t> pieces =
        resampleChannel(expected, channels, c, rate, fastestFilterPath(), split);
    check(whole.size() == resampledFrames(frames, rate), "the output lasts as long as the input");
    check(whole == pieces, "the same samples on every filter path, however pushed");
  }
  return 0;
}
