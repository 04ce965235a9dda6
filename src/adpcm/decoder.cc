/*
 * Decodes blocks of 4-bit ADPCM into 16-bit samples. channelState reads one channel's header into
 * an AdpcmState. decodeSample then turns each nibble into a sample from the two previous samples
 * and the step size, and adapts that step for the next nibble. decodeBlock writes the two header
 * samples first, the earlier one first, and then the decoded samples, with the channels
 * interleaved.
 */
#include "adpcm/decoder.h"

#include "adpcm/tables.h"

namespace korvane {

namespace {

int16_t le16At(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | p[1] << 8);
}

}  // namespace

// Out-of-range header indices are pulled to the nearest end. For example, -3 becomes 0 and a large
// index becomes kCoefPairs - 1.
int clampPredictor(int8_t value) {
  if (value < 0) return 0;
  if (value >= kCoefPairs) return kCoefPairs - 1;
  return value;
}

int16_t decodeSample(AdpcmState& state, unsigned code) {
  // The format's arithmetic wraps as 32-bit two's complement; doing it in uint32_t keeps that
  // exact without signed overflow.
  const uint32_t sum = static_cast<uint32_t>(state.sample1) * static_cast<uint32_t>(state.coef1) +
                       static_cast<uint32_t>(state.sample2) * static_cast<uint32_t>(state.coef2);
  const int32_t signedSum = static_cast<int32_t>(sum);
  // Round toward zero, as the reference decoder does; a plain shift would round down.
  const int32_t prediction = (signedSum < 0 ? signedSum + 255 : signedSum) >> 8;
  // Nibbles 8 to 15 stand for -8 to -1, so 13 gives -3.
  const int32_t signedCode =
      code < 8 ? static_cast<int32_t>(code) : static_cast<int32_t>(code) - 16;
  const int32_t value =
      static_cast<int32_t>(static_cast<uint32_t>(prediction) +
                           static_cast<uint32_t>(signedCode) * static_cast<uint32_t>(state.delta));
  // Only the saturated sample becomes history, so the next prediction starts from the stored
  // value.
  const int16_t sample = value > 32767    ? 32767
                         : value < -32768 ? -32768
                                          : static_cast<int16_t>(value);
  state.sample2 = state.sample1;
  state.sample1 = sample;
  // The step adapts only after the value is made, because the value uses the old step. The new
  // step is never allowed below 16.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(AdaptationTable[code]) *
                                               static_cast<uint32_t>(state.delta));
  state.delta = product >> 8;
  if (state.delta < 16) state.delta = 16;
  return sample;
}

AdpcmState channelState(const uint8_t* block, int channels, int channel) {
  const int pair = clampPredictor(static_cast<int8_t>(block[channel]));
  AdpcmState state;
  // Header fields are grouped by kind, C entries each. The predictor bytes come first, the deltas
  // start at byte C, sample1 at 3C and sample2 at 5C. In stereo, for example, the right channel's
  // delta is at byte 4.
  state.delta = le16At(block + channels + 2 * channel);
  state.sample1 = le16At(block + 3 * channels + 2 * channel);
  state.sample2 = le16At(block + 5 * channels + 2 * channel);
  state.coef1 = kCoef1[pair];
  state.coef2 = kCoef2[pair];
  return state;
}

// For example, a mono block of 256 bytes holds 2 + 2 × 249 = 500 samples, and a stereo block of
// 512 holds 4 + 2 × 498 = 1000.
int blockSampleCount(size_t length, int channels) {
  const size_t header = kBlockHeaderBytes * static_cast<size_t>(channels);
  if (length < header) return 0;
  return static_cast<int>(2 * static_cast<size_t>(channels) + 2 * (length - header));
}

int decodeBlock(const uint8_t* block, size_t length, int channels, int16_t* out) {
  const int count = blockSampleCount(length, channels);
  if (count == 0) return 0;
  const uint8_t* codes = block + kBlockHeaderBytes * static_cast<size_t>(channels);
  const size_t codeBytes = length - kBlockHeaderBytes * static_cast<size_t>(channels);
  if (channels == 1) {
    AdpcmState state = channelState(block, 1, 0);
    out[0] = state.sample2;
    out[1] = state.sample1;
    for (size_t i = 0; i < codeBytes; ++i) {
      out[2 + 2 * i] = decodeSample(state, codes[i] >> 4);
      out[3 + 2 * i] = decodeSample(state, codes[i] & 0x0F);
    }
  } else {
    AdpcmState left = channelState(block, 2, 0);
    AdpcmState right = channelState(block, 2, 1);
    out[0] = left.sample2;
    out[1] = right.sample2;
    out[2] = left.sample1;
    out[3] = right.sample1;
    for (size_t i = 0; i < codeBytes; ++i) {
      // In stereo, each code byte gives one frame: the high nibble is the left sample and the low
      // nibble the right.
      out[4 + 2 * i] = decodeSample(left, codes[i] >> 4);
      out[5 + 2 * i] = decodeSample(right, codes[i] & 0x0F);
    }
  }
  return count;
}

}  // namespace korvane
