#ifndef KORVANE_PIPELINE_DECODE_DATA_H_
#define KORVANE_PIPELINE_DECODE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/content_hash.h"
#include "pipeline/sample_writer.h"
#include "pipeline/second_thread.h"
#include "pipeline/worker.h"
#include "resample/resampler.h"

namespace korvane {

// Input bytes a read: many blocks, so that a long recording costs few system calls, yet few
// enough that what one read decodes to (a block of n bytes gives at most 2 × n samples: 256 KiB
// from 64 KiB) is still in the decoding core's cache when the kernel copies it to the file. At
// least the largest block.
inline constexpr size_t kReadBytes = 64 * 1024;
// Input bytes a read of resampled stereo, whose two channels' threads meet once a read: twice
// as many, so that they meet half as often, and still within the second-level cache.
inline constexpr size_t kResampledStereoReadBytes = 2 * kReadBytes;
// The most bytes of a recording that a conversion reads at once, before anything else, to
// serve its later reads: the whole of a short recording (a minute at 8000 Hz mono), so that its
// headers, its identity, the hash of what was read and its blocks cost one read between them.
inline constexpr size_t kStartBytes = 256 * 1024;

// The input bytes of one read of a recording: whole blocks, so that a block never straddles two
// reads; when resampled, few enough that what they make at 8000 Hz (eight times as many frames
// from 1 kHz) is about 64 K frames at most, but always a block.
size_t readBytesFor(unsigned blockSize, int channels, uint32_t rate);

// The bytes of 16-bit samples that `dataBytes` bytes of blocks of `blockSize` bytes decode to.
uint64_t pcmDataBytes(uint64_t dataBytes, unsigned blockSize, int channels);

enum class DecodeStatus { kDone, kReadFailed, kWriteFailed };

// Told of the blocks behind every batch of samples written, so that the caller can show its
// progress; the pipeline itself prints nothing.
struct BlockProgress {
  void (*blocksWritten)(void* context, uint64_t blocks);
  void* context;
};

// The decoding's buffers, two for input and one or two for output, so that one batch is decoded
// while the next is read and the last written: taken when first needed and kept for the run's
// next recordings.
class DecodeBuffers {
 public:
  // Makes `inputs` and `outputs` buffers (1 or 2 each) ready.
  void prepare(int inputs, int outputs);
  // Null where not made.
  uint8_t* input(int i) { return input_[i] ? input_[i]->bytes : nullptr; }
  int16_t* output(int i) { return output_[i] ? output_[i]->samples : nullptr; }

 private:
  static constexpr size_t kInputBytes =
      kReadBytes > kResampledStereoReadBytes ? kReadBytes : kResampledStereoReadBytes;
  // Each on cache lines of its own, so that no vector store straddles two.
  struct alignas(64) Input {
    uint8_t bytes[kInputBytes];
  };
  struct alignas(64) Output {
    int16_t samples[2 * kInputBytes];
  };
  std::unique_ptr<Input> input_[2];
  std::unique_ptr<Output> output_[2];
};

// What a run keeps for its conversions from recording to recording: the resampler's designs
// and the decoding buffers. Nothing of the pipeline is static: two recordings decoded at once in
// one process, each through a pipeline of its own, share nothing but the designs' immutable
// tables. (The signal cleanup, outside the pipeline, knows one temporary a process.)
struct Pipeline {
  ResamplerDesigns designs;
  DecodeBuffers buffers;
  // The recording's first kStartBytes; taken when first needed.
  std::unique_ptr<uint8_t[]> start;
  // Asked once a run: a process's affinity does not change under it in practice.
  bool secondThread = secondThreadHelps();
  // Started by the first recording that gives it work and kept for the next: one thread made
  // a run instead of one a resampled recording. Last, so that it is joined before the buffers
  // its tasks point into go.
  Worker worker;
};

// Decodes the input's blocks from `begin` to `end` and appends their samples to `out`,
// resampled to 8000 Hz from a `rate` that resamples() accepts, through `pipeline`, which one
// conversion uses at a time. `written` counts the sample bytes written; `decoded`, where given,
// takes every byte that was read, as it was read. On kReadFailed the system's words for why go to
// `whyUnread` where one is given; a write refused is the sink's to tell.
DecodeStatus decodeData(const platform::Readable& in, uint64_t begin, uint64_t end,
                        unsigned blockSize, int channels, uint32_t rate, ByteSink& out,
                        Pipeline& pipeline, const BlockProgress& progress, uint64_t& written,
                        ContentHash* decoded, std::string* whyUnread = nullptr);

// The bytes of 16-bit samples that `dataBytes` bytes of blocks at `rate` become, resampled
// where resamples() says so.
uint64_t outputDataBytes(uint64_t dataBytes, unsigned blockSize, int channels, uint32_t rate);

}  // namespace korvane

#endif  // KORVANE_PIPELINE_DECODE_DATA_H_
