/*
 * Checks one-sample and one-block ADPCM decoding against values worked by hand: how the prediction
 * rounds, what each code adds and how it adapts the delta, clamping to 16 bits after 32-bit
 * wrapping, the floor of 16 on the delta, and the clamping of the predictor byte. Table-driven
 * suites feed rows through decodeSample, each with a PrintTo so that a failing row is named by its
 * input. block() and stereoOf() build blocks byte by byte, so a stereo decode can be checked
 * against two mono decodes of its channels. Guard values around the output catch any write past
 * the samples a block holds.
 */
#include "adpcm/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace korvane {
namespace {

// A 256-byte mono block gives 500 samples: two from the 7-byte header, and two codes from each of
// the other 249 bytes (2 + 2 × 249).
constexpr size_t kBlockBytes = 256;
constexpr int kBlockSamples = 500;

// Sets the state directly, so that one decodeSample call can be tried from any prediction and
// delta without decoding a header first.
AdpcmState stateWith(int16_t sample1, int16_t sample2, int32_t coef1, int32_t coef2,
                     int32_t delta) {
  AdpcmState state;
  state.sample1 = sample1;
  state.sample2 = sample2;
  state.coef1 = coef1;
  state.coef2 = coef2;
  state.delta = delta;
  return state;
}

struct RoundingRow {
  int16_t sum;
  int16_t prediction;
};

// googletest calls this when it prints a failing parameter, so the row is named by its input sum.
void PrintTo(const RoundingRow& row, std::ostream* os) {
  *os << "sum " << row.sum;
}

class PredictionRounding : public testing::TestWithParam<RoundingRow> {};

// With coef1 = 1 and code 0 the sample is exactly sum / 256: the rounding of the prediction.
TEST_P(PredictionRounding, RoundsTowardZeroNotDown) {
  AdpcmState state = stateWith(GetParam().sum, 0, 1, 0, 16);
  EXPECT_EQ(decodeSample(state, 0), GetParam().prediction);
}

// Rounding toward zero gives -255 / 256 = 0 and -511 / 256 = -1, where flooring would give -1 and
// -2.
INSTANTIATE_TEST_SUITE_P(Sums, PredictionRounding,
                         testing::Values(RoundingRow{-1, 0}, RoundingRow{-255, 0},
                                         RoundingRow{-256, -1}, RoundingRow{-511, -1},
                                         RoundingRow{-512, -2}, RoundingRow{255, 0},
                                         RoundingRow{256, 1}, RoundingRow{511, 1},
                                         RoundingRow{0, 0}));

struct CodeRow {
  unsigned code;
  int16_t sample;
  int32_t nextDelta;
};

void PrintTo(const CodeRow& row, std::ostream* os) {
  *os << "code " << row.code;
}

class CodeContribution : public testing::TestWithParam<CodeRow> {};

// From a prediction of 1000 with delta 100: the code's signed value times the delta in force,
// then the delta adapted by the table.
TEST_P(CodeContribution, AddsSignedCodeTimesDeltaAndAdapts) {
  // With coef1 = 256 and sample1 = 1000 the prediction is exactly 1000, so each sample is 1000
  // plus the signed code times 100.
  AdpcmState state = stateWith(1000, 0, 256, 0, 100);
  EXPECT_EQ(decodeSample(state, GetParam().code), GetParam().sample);
  EXPECT_EQ(state.delta, GetParam().nextDelta);
  EXPECT_EQ(state.sample1, GetParam().sample);
  EXPECT_EQ(state.sample2, 1000);
}

// Codes 8 to 15 are negative: 8 is -8, giving 1000 - 800 = 200, and 15 is -1, giving 900. Code 0
// shrinks the delta to 100 × 230 / 256 = 89, truncated.
INSTANTIATE_TEST_SUITE_P(Codes, CodeContribution,
                         testing::Values(CodeRow{0, 1000, 89}, CodeRow{1, 1100, 89},
                                         CodeRow{7, 1700, 239}, CodeRow{8, 200, 300},
                                         CodeRow{15, 900, 89}, CodeRow{12, 600, 119}));

struct SaturationRow {
  int16_t sample1;
  unsigned code;
  int32_t delta;
  int16_t sample;
};

void PrintTo(const SaturationRow& row, std::ostream* os) {
  *os << row.sample1 << " code " << row.code << " delta " << row.delta;
}

class Saturation : public testing::TestWithParam<SaturationRow> {};

TEST_P(Saturation, ClampsAtSixteenBitsWithoutWrapping) {
  AdpcmState state = stateWith(GetParam().sample1, 0, 256, 0, GetParam().delta);
  EXPECT_EQ(decodeSample(state, GetParam().code), GetParam().sample);
}

// In the first row, 30000 + 7 × 1429 = 40003 clamps to 32767. In the last row, 7 × 2^29 overflows
// 32 bits into a negative product, so the sample clamps low, not high.
INSTANTIATE_TEST_SUITE_P(
    Limits, Saturation,
    testing::Values(SaturationRow{30000, 7, 1429, 32767},       // would be 40003
                    SaturationRow{-30000, 8, 1250, -32768},     // would be -40000
                    SaturationRow{32767, 1, 1, 32767},          // one past the top
                    SaturationRow{-32768, 15, 1, -32768},       // one past the bottom
                    SaturationRow{0, 7, 0x20000000, -32768}));  // 7 × 2^29 wraps negative

TEST(DecodeSample, ArithmeticWrapsAsThirtyTwoBitsThenSaturates) {
  // 7 × 0x7FFFFFFF wraps to 0x7FFFFFF9 = 2147483641, saturating high.
  AdpcmState high = stateWith(0, 0, 256, 0, 0x7FFFFFFF);
  EXPECT_EQ(decodeSample(high, 7), 32767);
  // 614 × 0x7FFFFFFF wraps to -614, shifted to -3: floored to 16.
  EXPECT_EQ(high.delta, 16);
  // -8 × 0x7FFFFFFF wraps to 8.
  AdpcmState low = stateWith(0, 0, 256, 0, 0x7FFFFFFF);
  EXPECT_EQ(decodeSample(low, 8), 8);
}

TEST(DecodeSample, StartingDeltaBelowSixteenIsUsedOnceThenFloored) {
  // Code 1 adds exactly the delta to a zero prediction, so the first sample shows the starting
  // delta unchanged, even when it is below 16 or negative.
  for (const int32_t start : {0, 3, -5, 15}) {
    AdpcmState state = stateWith(0, 0, 256, 0, start);
    EXPECT_EQ(decodeSample(state, 1), start) << start;
    EXPECT_EQ(state.delta, 16) << start;
  }
}

TEST(ClampPredictor, EveryByteValueSelectsAPair) {
  for (int byte = 0; byte < 256; ++byte) {
    // The byte is read as signed: 0 to 6 select their own pair, 7 to 127 clamp to 6, and 128 to
    // 255, which are negative, clamp to 0.
    const int expected = byte <= 6 ? byte : byte < 128 ? 6 : 0;
    EXPECT_EQ(clampPredictor(static_cast<int8_t>(byte)), expected) << byte;
  }
}

// Builds a mono block of kBlockBytes: the predictor byte, then delta, sample1 and sample2 as
// little-endian 16-bit values, with every later byte set to `code`.
std::vector<uint8_t> block(uint8_t predictor, int16_t delta, int16_t sample1, int16_t sample2,
                           uint8_t code) {
  std::vector<uint8_t> bytes(kBlockBytes, code);
  bytes[0] = predictor;
  bytes[1] = static_cast<uint8_t>(delta);
  bytes[2] = static_cast<uint8_t>(static_cast<uint16_t>(delta) >> 8);
  bytes[3] = static_cast<uint8_t>(sample1);
  bytes[4] = static_cast<uint8_t>(static_cast<uint16_t>(sample1) >> 8);
  bytes[5] = static_cast<uint8_t>(sample2);
  bytes[6] = static_cast<uint8_t>(static_cast<uint16_t>(sample2) >> 8);
  return bytes;
}

TEST(DecodeBlock, StartsWithTheEarlierHeaderSample) {
  const std::vector<uint8_t> bytes = block(0, 16, 100, -100, 0);
  int16_t out[kBlockSamples];
  ASSERT_EQ(decodeBlock(bytes.data(), bytes.size(), 1, out), 500);
  // The header's sample2 comes out first and sample1 second; decoding then goes on from sample1.
  EXPECT_EQ(out[0], -100);
  EXPECT_EQ(out[1], 100);
}

TEST(DecodeBlock, PairZeroWithZeroCodesHoldsTheSampleAndShrinksDeltaToSixteen) {
  const std::vector<uint8_t> bytes = block(0, 1000, 1234, 0, 0);
  int16_t out[kBlockSamples];
  ASSERT_EQ(decodeBlock(bytes.data(), bytes.size(), 1, out), 500);
  for (int i = 1; i < kBlockSamples; ++i) ASSERT_EQ(out[i], 1234) << i;
  // The delta left behind is visible through a final code: 230/256 per code down to 16.
  AdpcmState state = stateWith(0, 0, 256, 0, 1000);
  // A 256-byte block holds 498 codes after its two header samples.
  for (int i = 0; i < 498; ++i) decodeSample(state, 0);
  EXPECT_EQ(state.delta, 16);
}

TEST(DecodeBlock, PredictorByteSelectsPairAsClamped) {
  // Pair 6 (392, -232) and pair 0 (256, 0) differ on the first decoded sample.
  int16_t seven[kBlockSamples];
  int16_t six[kBlockSamples];
  int16_t negative[kBlockSamples];
  int16_t zero[kBlockSamples];
  decodeBlock(block(7, 16, 1000, 500, 0).data(), kBlockBytes, 1, seven);
  decodeBlock(block(6, 16, 1000, 500, 0).data(), kBlockBytes, 1, six);
  decodeBlock(block(0x80, 16, 1000, 500, 0).data(), kBlockBytes, 1, negative);
  decodeBlock(block(0, 16, 1000, 500, 0).data(), kBlockBytes, 1, zero);
  // Pair 6 gives (392000 - 116000) / 256 = 1078, while pair 0 would only repeat 1000.
  EXPECT_EQ(six[2], (1000 * 392 - 500 * 232) / 256);
  EXPECT_EQ(std::vector<int16_t>(seven, seven + kBlockSamples),
            std::vector<int16_t>(six, six + kBlockSamples));
  EXPECT_EQ(zero[2], 1000);
  EXPECT_EQ(std::vector<int16_t>(negative, negative + kBlockSamples),
            std::vector<int16_t>(zero, zero + kBlockSamples));
}

struct LengthRow {
  size_t length;
  int samples;
};

void PrintTo(const LengthRow& row, std::ostream* os) {
  *os << row.length << " bytes";
}

class BlockLength : public testing::TestWithParam<LengthRow> {};

// Every byte of a block is decoded, however long it is; a block cut short yields only what its
// own bytes hold, and the same samples as the start of the whole block.
TEST_P(BlockLength, YieldsTheSamplesItsBytesHold) {
  // Codes 0x7E up to byte 256, then 0x1B up to 4096, so each length cuts into one of the two
  // regions and is compared with the start of the full block.
  std::vector<uint8_t> bytes = block(1, 300, 10, 20, 0x7E);
  bytes.resize(4096, 0x1B);
  // 0x5A5A fills every slot past the expected count; any of them changed means a write out of
  // bounds.
  std::vector<int16_t> out(8200, 0x5A5A);
  EXPECT_EQ(blockSampleCount(GetParam().length, 1), GetParam().samples);
  EXPECT_EQ(decodeBlock(bytes.data(), GetParam().length, 1, out.data()), GetParam().samples);
  for (size_t i = static_cast<size_t>(GetParam().samples); i < out.size(); ++i) {
    ASSERT_EQ(out[i], 0x5A5A) << "wrote past its samples at " << i;
  }
  if (GetParam().samples > 0) {
    std::vector<int16_t> whole(8180);
    decodeBlock(bytes.data(), 4096, 1, whole.data());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + GetParam().samples, whole.begin()));
  }
}

// Mono gives 0 samples below the 7-byte header and 2 + 2 × (length - 7) from there. For example,
// 128 bytes give 2 + 242 = 244, and 4096 bytes give 8180.
INSTANTIATE_TEST_SUITE_P(Lengths, BlockLength,
                         testing::Values(LengthRow{0, 0}, LengthRow{6, 0}, LengthRow{7, 2},
                                         LengthRow{8, 4}, LengthRow{128, 244}, LengthRow{255, 498},
                                         LengthRow{256, 500}, LengthRow{512, 1012},
                                         LengthRow{1024, 2036}, LengthRow{4096, 8180}));

TEST(BlockSampleCount, StereoNeedsItsWholeHeaderAndGivesAFrameAByte) {
  // The stereo header is 14 bytes and gives two samples per channel. Each further byte gives one
  // left and one right sample, so 15 bytes give 6.
  EXPECT_EQ(blockSampleCount(13, 2), 0);
  EXPECT_EQ(blockSampleCount(14, 2), 4);
  EXPECT_EQ(blockSampleCount(15, 2), 6);
  EXPECT_EQ(blockSampleCount(512, 2), 2 * (2 + 512 - 14));
  EXPECT_EQ(blockSampleCount(1024, 2), 2 * (2 + 1024 - 14));
}

// A stereo block is two mono channels sharing a header and the code bytes: left before right
// in every header field, the left code in each byte's high nibble.
std::vector<uint8_t> stereoOf(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right) {
  // The two channels' header fields alternate: the predictors, then each channel's two delta
  // bytes, then sample1, then sample2, all in block()'s byte order.
  std::vector<uint8_t> bytes = {left[0], right[0], left[1],  left[2], right[1], right[2], left[3],
                                left[4], right[3], right[4], left[5], left[6],  right[5], right[6]};
  // Mono codes in order: the high then the low nibble of each byte.
  auto code = [](const std::vector<uint8_t>& mono, size_t k) {
    const uint8_t byte = mono[7 + k / 2];
    return k % 2 == 0 ? byte >> 4 : byte & 0x0F;
  };
  // A mono block of n bytes holds 2 × (n - 7) codes. Only left's size sets the count, so both
  // inputs must be the same length.
  for (size_t k = 0; k < 2 * (left.size() - 7); ++k) {
    bytes.push_back(static_cast<uint8_t>(code(left, k) << 4 | code(right, k)));
  }
  return bytes;
}

TEST(DecodeBlock, StereoDecodesEachChannelAsItsOwnMonoStream) {
  std::mt19937 random(77);
  // Length 7 is a header alone, so each channel gives only its two header samples.
  for (const size_t monoLength : {size_t{7}, size_t{8}, size_t{100}, size_t{256}, size_t{1000}}) {
    std::vector<uint8_t> left(monoLength);
    std::vector<uint8_t> right(monoLength);
    for (uint8_t& byte : left) byte = static_cast<uint8_t>(random());
    for (uint8_t& byte : right) byte = static_cast<uint8_t>(random());
    const std::vector<uint8_t> stereo = stereoOf(left, right);
    std::vector<int16_t> leftOut(2 * monoLength);
    std::vector<int16_t> rightOut(2 * monoLength);
    const int perChannel = decodeBlock(left.data(), left.size(), 1, leftOut.data());
    decodeBlock(right.data(), right.size(), 1, rightOut.data());
    std::vector<int16_t> out(4 * monoLength);
    ASSERT_EQ(decodeBlock(stereo.data(), stereo.size(), 2, out.data()), 2 * perChannel);
    for (int i = 0; i < perChannel; ++i) {
      ASSERT_EQ(out[2 * static_cast<size_t>(i)], leftOut[static_cast<size_t>(i)]) << i;
      ASSERT_EQ(out[2 * static_cast<size_t>(i) + 1], rightOut[static_cast<size_t>(i)]) << i;
    }
  }
}

TEST(DecodeBlock, StereoStartsWithBothEarlierHeaderSamples) {
  // Predictors 0 and 0; deltas 16; iSamp1 L=100 R=200; iSamp2 L=-100 R=-200.
  std::vector<uint8_t> bytes = {0, 0, 16, 0, 16, 0, 100, 0, 200, 0, 0x9C, 0xFF, 0x38, 0xFF, 0};
  int16_t out[6];
  ASSERT_EQ(decodeBlock(bytes.data(), bytes.size(), 2, out), 6);
  EXPECT_EQ(std::vector<int16_t>(out, out + 6),
            (std::vector<int16_t>{-100, -200, 100, 200, 100, 200}));
}

}  // namespace
}  // namespace korvane
