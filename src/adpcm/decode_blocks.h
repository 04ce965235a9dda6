#ifndef KORVANE_ADPCM_DECODE_BLOCKS_H_
#define KORVANE_ADPCM_DECODE_BLOCKS_H_

#include <cstddef>
#include <cstdint>

namespace korvane {

// The ways the block decoder can run: one block at a time, or several abreast in vectors.
enum class DecoderPath { kScalar, kSse2, kAvx2 };

// Whether `path` is built in and the processor can run it.
bool decoderPathAvailable(DecoderPath path);

// The fastest available path, chosen once.
DecoderPath fastestDecoderPath();

// Decodes `count` whole blocks of `stride` bytes (at least a block header's worth), one after
// another, into the samples decodeBlock gives for each, the blocks' samples one after
// another. Returns the samples written.
int decodeBlocks(const uint8_t* blocks, size_t stride, int count, int channels, int16_t* out);

// The same on a given path, which must be available.
int decodeBlocksWith(DecoderPath path, const uint8_t* blocks, size_t stride, int count,
                     int channels, int16_t* out);

}  // namespace korvane

#endif  // KORVANE_ADPCM_DECODE_BLOCKS_H_
