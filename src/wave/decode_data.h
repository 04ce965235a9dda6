#ifndef KORVANE_WAVE_DECODE_DATA_H_
#define KORVANE_WAVE_DECODE_DATA_H_

#include <cstddef>
#include <cstdint>

#include "resample/resampler.h"

namespace korvane {

// Input bytes a read: many blocks, so that a long recording costs few system calls, yet few
// enough that what one read decodes to (a block of n bytes gives at most 2 × n samples: 256 KiB
// from 64 KiB) is still in the decoding core's cache when the kernel copies it to the file;
// reads of 256 KiB were slower by a tenth. At least the largest block.
inline constexpr size_t kReadBytes = 64 * 1024;
// Input bytes a read of resampled stereo, whose two channels' threads meet once a read: twice
// as many, so that they meet half as often (3% faster at 44.1 kHz; four times as many were
// slower again).
inline constexpr size_t kResampledStereoReadBytes = 2 * kReadBytes;

// The bytes of 16-bit samples that `dataBytes` bytes of blocks of `blockSize` bytes decode to.
uint64_t pcmDataBytes(uint64_t dataBytes, unsigned blockSize, int channels);

enum class DecodeStatus { kDone, kReadFailed, kWriteFailed };

// Told of the blocks behind every batch of samples written, so that the caller can show its
// progress; the pipeline itself prints nothing.
struct BlockProgress {
  void (*blocksWritten)(void* context, uint64_t blocks);
  void* context;
};

// Decodes the input's blocks from `begin` to `end` and appends their samples to `outFd`,
// resampled to 8000 Hz from a `rate` that resamples() accepts, with the designs of `designs`.
// `written` counts the sample bytes written.
DecodeStatus decodeData(int inFd, uint64_t begin, uint64_t end, unsigned blockSize, int channels,
                        uint32_t rate, int outFd, ResamplerDesigns& designs,
                        const BlockProgress& progress, uint64_t& written);

// The bytes of 16-bit samples that `dataBytes` bytes of blocks at `rate` become, resampled
// where resamples() says so.
uint64_t outputDataBytes(uint64_t dataBytes, unsigned blockSize, int channels, uint32_t rate);

}  // namespace korvane

#endif  // KORVANE_WAVE_DECODE_DATA_H_
