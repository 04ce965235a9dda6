#ifndef KORVANE_PIPELINE_RESAMPLED_OUTPUT_H_
#define KORVANE_PIPELINE_RESAMPLED_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/sample_writer.h"
#include "resample/resampler.h"

namespace korvane {

// Writes decoded frames to the output at 8000 Hz, one resampler a channel. A batch's channels
// may be resampled on two threads at once; what one batch makes is written while the next is
// made, from a second buffer. Each channel's samples are rounded into a buffer of their own and
// interleaved by the writing thread, so that two threads never write one cache line.
class ResampledOutput {
 public:
  // `design` is the resampler's for the recording's rate; `channels` is 1 or 2; `maxFrames`
  // bounds the frames of one resample() call.
  ResampledOutput(const std::shared_ptr<const ResamplerDesign>& design, int channels,
                  size_t maxFrames);
  ResampledOutput(const ResampledOutput&) = delete;
  ResampledOutput& operator=(const ResampledOutput&) = delete;

  // Appends the outputs that the last made() completed, unless already written, to `out`;
  // `written` counts the bytes. Safe while the next batch's channels are resampled.
  bool writeMade(ByteSink& out, uint64_t& written);

  // Resamples channel `c` of `frames` interleaved frames. Each channel of a batch once, in any
  // order, on any thread: no two calls for one channel at once.
  void resample(int c, const int16_t* samples, size_t frames);

  // Every channel of the batch is resampled: its outputs are the next that writeMade() writes.
  void made();

  // Appends the rest of the output once the last frame is resampled and made() called.
  bool finish(ByteSink& out, uint64_t& written);

 private:
  const int channels_;
  std::unique_ptr<ChannelResampler> resamplers_[2];
  std::vector<float> resampled_[2];
  // Each channel's samples, twice: those of `making_` are made while the others are written.
  std::vector<int16_t> rounded_[2][2];
  std::vector<int16_t> interleaved_;  // stereo's, as written
  int making_ = 0;
  size_t madeFrames_[2] = {0, 0};  // a channel's outputs in `making_`
  size_t toWrite_ = 0;             // frames in the other buffer, not yet written
};

}  // namespace korvane

#endif  // KORVANE_PIPELINE_RESAMPLED_OUTPUT_H_
