#ifndef KORVANE_ADPCM_SIMD_PATHS_H_
#define KORVANE_ADPCM_SIMD_PATHS_H_

#include <cstddef>
#include <cstdint>

namespace korvane {

// The vector builds of the lane decoder, each in its own translation unit compiled for its
// instruction set. Each decodes as many whole groups of blocks as `count` holds and returns how
// many blocks it did: 0 when the build has no such path.
int decodeGroupsSse2(const uint8_t* blocks, size_t stride, int count, int channels, int16_t* out);
int decodeGroupsAvx2(const uint8_t* blocks, size_t stride, int count, int channels, int16_t* out);

// Whether the path was compiled into this build; the processor may still lack it.
bool sse2Built();
bool avx2Built();

}  // namespace korvane

#endif  // KORVANE_ADPCM_SIMD_PATHS_H_
