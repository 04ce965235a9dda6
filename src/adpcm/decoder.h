#ifndef KORVANE_ADPCM_DECODER_H_
#define KORVANE_ADPCM_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace korvane {

// Block layout for C channels (1 or 2), little-endian, each field once per channel, the left
// channel first:
//   bPredictor  C × 1 byte   coefficient pair index, signed, clamped to 0..6
//   iDelta      C × 2 bytes  starting step size
//   iSamp1      C × 2 bytes  the later of the two starting samples
//   iSamp2      C × 2 bytes  the earlier of the two starting samples
//   codes       the rest     4-bit codes, high nibble first; in stereo the high nibble is the
//                            left channel's code and the low nibble the right one's
// The header is 7 × C bytes; every code byte after it gives two samples, so a mono block of n
// bytes holds 2 + 2 × (n − 7) samples and a stereo one 2 + (n − 14) frames.
inline constexpr size_t kBlockHeaderBytes = 7;
inline constexpr int kMaxChannels = 2;

struct AdpcmState {
  int16_t sample1;  // the most recent sample
  int16_t sample2;  // the one before it
  int32_t coef1;
  int32_t coef2;
  int32_t delta;
};

int clampPredictor(int8_t value);

// The state that the block header sets up for one channel (0 left, 1 right).
AdpcmState channelState(const uint8_t* block, int channels, int channel);

int16_t decodeSample(AdpcmState& state, unsigned code);

// How many samples (all channels together) a block of `length` bytes holds. One too short for
// its header holds none.
int blockSampleCount(size_t length, int channels);

// Decodes a block of `length` bytes, whole or cut short, into `out`, the channels interleaved,
// and returns blockSampleCount(length, channels).
int decodeBlock(const uint8_t* block, size_t length, int channels, int16_t* out);

}  // namespace korvane

#endif  // KORVANE_ADPCM_DECODER_H_
