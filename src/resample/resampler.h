#ifndef KORVANE_RESAMPLE_RESAMPLER_H_
#define KORVANE_RESAMPLE_RESAMPLER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "resample/filter_kernels.h"

namespace korvane {

inline constexpr uint32_t kResampledRate = 8000;
// Rates outside these are not believed to be a recording's own, and are kept as decoded.
inline constexpr uint32_t kMinResampleRate = 1000;
inline constexpr uint32_t kMaxResampleRate = 768000;

// Whether a recording made at `rate` is resampled to 8000 Hz.
bool resamples(uint32_t rate);

// The frames that `frames` frames at `rate` become at 8000 Hz, rounded to the nearest.
uint64_t resampledFrames(uint64_t frames, uint32_t rate);

// Rounds `count` resampled values to the nearest 16-bit samples, saturating, and writes them to
// samples[0], samples[stride], ..., on the fastest path (every path rounds alike).
void roundToSamples(const float* values, size_t count, int16_t* samples, size_t stride);

// The resampler's stages for one rate as designed, before any sample: their filters' tables,
// which take milliseconds to make (tens of them for odd rates below 8 kHz), shared by every
// channel and stream resampled from it. Immutable; its stages are the resampler's own business.
struct ResamplerDesign;

// Designs the stages for `rate`, one that resamples() accepts. Pure: the same rate gives the
// same design.
std::shared_ptr<const ResamplerDesign> designResampler(uint32_t rate);

// The designs of the last few rates used, kept by whoever converts many recordings (a run), so
// that recordings at the same rate share them. Any thread may ask.
class ResamplerDesigns {
 public:
  std::shared_ptr<const ResamplerDesign> forRate(uint32_t rate);

 private:
  static constexpr size_t kRatesKept = 4;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const ResamplerDesign>> kept_;  // the most recently used last
};

// Converts one channel's stream of samples at one rate into 8000 Hz, with flat memory whatever
// the stream's length: output frame k is the band-limited input at k / 8000 s, and the output
// holds resampledFrames() of the input's samples. The filters and their measured figures are
// described in resampler.cc. Channels are independent: each has its own resampler, and any
// thread may run it.
class ChannelResampler {
 public:
  // All memory is taken here; the filters' tables are the design's, shared.
  explicit ChannelResampler(std::shared_ptr<const ResamplerDesign> design,
                            FilterPath path = fastestFilterPath());
  // With a design of its own, for `rate`, one that resamples() accepts.
  explicit ChannelResampler(uint32_t rate, FilterPath path = fastestFilterPath())
      : ChannelResampler(designResampler(rate), path) {}
  ~ChannelResampler();
  ChannelResampler(const ChannelResampler&) = delete;
  ChannelResampler& operator=(const ChannelResampler&) = delete;

  // The most outputs that a push of `count` samples can give.
  size_t maxOutput(size_t count) const;

  // Takes the channel's next `count` samples, samples[0], samples[stride], ..., and writes the
  // outputs they complete to `out`, on the 16-bit scale but not rounded; returns how many.
  size_t push(const int16_t* samples, size_t count, size_t stride, float* out);

  // Ends the stream: writes at most `capacity` (at least 16) of the outputs that are left to
  // `out`, and returns how many; 0 once all are written.
  size_t finish(float* out, size_t capacity);

  // Rounds `count` of its outputs as roundToSamples() does, on this channel's own path.
  void round(const float* values, size_t count, int16_t* samples, size_t stride) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_RESAMPLER_H_
