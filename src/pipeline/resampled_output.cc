/*
 * Resamples each channel of decoded interleaved frames into float buffers, rounds them into one of
 * two sets of 16-bit buffers and writes the other set, interleaving stereo. resample() fills set
 * `making_`; made() records its frame count and flips `making_`, so the next writeMade() writes
 * the set just finished while the next batch fills the other. The calls go in turns: each
 * channel's resample(), then made(), with writeMade() before the next made() or its frames are
 * lost. finish() drains the resamplers' tails by the same turns.
 */
#include "pipeline/resampled_output.h"

#include "pipeline/sample_writer.h"

namespace korvane {

ResampledOutput::ResampledOutput(const std::shared_ptr<const ResamplerDesign>& design, int channels,
                                 size_t maxFrames)
    : channels_(channels) {
  for (int c = 0; c < channels; ++c) {
    resamplers_[c] = std::make_unique<ChannelResampler>(design);
    // At least one frame, so a zero bound still leaves room for what a resampler holds back.
    resampled_[c].resize(resamplers_[c]->maxOutput(maxFrames > 0 ? maxFrames : 1));
  }
  for (std::vector<int16_t>(&buffer)[2] : rounded_) {
    // Both sets of both channels take channel 0's length, as every channel shares one design and
    // one bound.
    for (int c = 0; c < channels; ++c) buffer[c].resize(resampled_[0].size());
  }
  if (channels == 2) interleaved_.resize(2 * resampled_[0].size());
}

bool ResampledOutput::writeMade(ByteSink& out, uint64_t& written) {
  const size_t frames = toWrite_;
  // Cleared before writing, so a second call before the next made() writes nothing.
  toWrite_ = 0;
  std::vector<int16_t>(&made)[2] = rounded_[1 - making_];
  int16_t* samples = made[0].data();
  if (channels_ == 2) {
    int16_t* const out = interleaved_.data();
    const int16_t* const left = made[0].data();
    const int16_t* const right = made[1].data();
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    samples = out;
  }
  const size_t count = frames * static_cast<size_t>(channels_);
  if (!writeSamples(out, samples, count)) return false;
  written += 2 * count;
  return true;
}

void ResampledOutput::resample(int c, const int16_t* samples, size_t frames) {
  const size_t channels = static_cast<size_t>(channels_);
  float* const resampled = resampled_[c].data();
  const size_t made =
      frames == 0 ? 0 : resamplers_[c]->push(samples + c, frames, channels, resampled);
  resamplers_[c]->round(resampled, made, rounded_[making_][c].data(), 1);
  madeFrames_[c] = made;
}

void ResampledOutput::made() {
  // Every channel's resampler has taken as many samples, so each has made as many.
  toWrite_ = madeFrames_[0];
  making_ = 1 - making_;
}

bool ResampledOutput::finish(ByteSink& out, uint64_t& written) {
  const size_t channels = static_cast<size_t>(channels_);
  for (;;) {
    if (!writeMade(out, written)) return false;
    size_t outputs = 0;
    for (size_t c = 0; c < channels; ++c) {
      outputs = resamplers_[c]->finish(resampled_[c].data(), resampled_[c].size());
      resamplers_[c]->round(resampled_[c].data(), outputs, rounded_[making_][c].data(), 1);
      madeFrames_[c] = outputs;
    }
    // The last channel's count decides: once the tails give nothing, all is written.
    if (outputs == 0) return true;
    made();
  }
}

}  // namespace korvane
