#ifndef KORVANE_RESAMPLE_RESAMPLER_H_
#define KORVANE_RESAMPLE_RESAMPLER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "resample/aligned_floats.h"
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
// samples[0], samples[stride], ...
void roundToSamples(const float* values, size_t count, int16_t* samples, size_t stride);

// One channel's samples at the input of one filter, with the history that its taps still need.
// Sample `first + i` of the stream is `samples()[i]`; before the stream's start it is silence.
struct SampleLine {
  // Values on either side of the samples that a vector kernel may read and leave unused
  // (the half-band filter's).
  static constexpr size_t kMargin = kLineMargin;
  std::vector<float> storage;  // the samples, with kMargin values before and after
  int64_t first = 0;
  size_t count = 0;

  float* samples() { return storage.data() + kMargin; }
  const float* samples() const { return storage.data() + kMargin; }
  // Where sample `i` of the stream is held.
  float* at(int64_t i) { return samples() + (i - first); }
};

// Halves the rate with a half-band filter: every other tap but the centre is zero, so the input
// is kept as its even and its odd samples, and output m is the centre tap on input 2m plus the
// odd taps on the odd inputs around it.
struct HalvingStage {
  std::vector<float> oddTaps;  // the taps at ±1, ±3, ..., ±(2 × size - 1)
  float centreTap = 0;
  SampleLine even;        // sample m is input 2m
  SampleLine odd;         // sample m is input 2m + 1
  int64_t next = 0;       // the next output; it lies at input 2 × next
  uint64_t received = 0;  // inputs of the stream
  uint64_t appended = 0;  // inputs and the silence after the stream
  std::vector<float> output;
};

// Takes the stream from its rate to 8000 Hz with windowed sincs evaluated at each output's
// position between input samples. Output k lies at input k × rate / (8000 × 2^halvings).
//
// Where the positions repeat with a short period (every common rate), outputs are made sixteen
// at a time: the outputs of a group lie within a few inputs of each other, so each group's taps
// are laid out as one table of sixteen-lane columns, every column multiplying one input, and a
// group costs about as many vector operations as one output would alone. Elsewhere (odd rates
// such as 11127 Hz) each output is interpolated between the two nearest of 1025 rows of taps.
struct FinalStage {
  int halfTaps = 0;  // M: an output between inputs i and i + 1 uses inputs i - M + 1 to i + M
  size_t width = 0;  // 2M, rounded up to whole vectors
  uint64_t denominator = 0;
  SampleLine line;
  uint64_t produced = 0;

  // Sixteen outputs at a time: group g covers outputs 16g to 16g + 15 and uses `groupLength`
  // inputs from `groupFirst`; its taps are groupTable's `groupIndex`-th block, the blocks
  // repeating every `groupPeriod` groups.
  size_t groupLength = 0;  // 0 when outputs are made one at a time
  std::shared_ptr<const AlignedFloats> groupTable;
  uint64_t groupPeriod = 0;
  uint64_t groupIndex = 0;
  int64_t groupFirst = 0;
  uint64_t groupRemainder = 0;  // of the group's first output's position, over `denominator`
  uint64_t groupWholeStep = 0;
  uint64_t groupRemainderStep = 0;
  uint64_t periodInputs = 0;  // how far groupPeriod groups move on
  uint64_t span = 1;          // periods made at once while the stream lasts (1, 2 or 4)

  // One at a time: output k lies `position` whole inputs and `remainder` / `denominator` of
  // one in; its taps are interpolated between two rows of `rowTable`.
  std::shared_ptr<const std::vector<float>> rowTable;
  uint64_t rowDivisor = 0;  // rows in steps of exact phases; 0 when rows are interpolated
  int64_t position = 0;
  uint64_t remainder = 0;
  uint64_t wholeStep = 0;
  uint64_t remainderStep = 0;
};

// The resampler's stages for one rate as designed, before any sample: their filters' tables,
// which take milliseconds to make (tens of them for odd rates below 8 kHz), are shared by every
// resampler made from it.
struct ResamplerDesign {
  uint32_t rate = 0;
  std::vector<HalvingStage> halvings;
  FinalStage final;
};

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
  explicit ChannelResampler(const ResamplerDesign& design, FilterPath path = fastestFilterPath());
  // With a design of its own, for `rate`, one that resamples() accepts.
  explicit ChannelResampler(uint32_t rate, FilterPath path = fastestFilterPath())
      : ChannelResampler(*designResampler(rate), path) {}

  // The most outputs that a push of `count` samples can give.
  size_t maxOutput(size_t count) const;

  // Takes the channel's next `count` samples, samples[0], samples[stride], ..., and writes the
  // outputs they complete to `out`, on the 16-bit scale but not rounded; returns how many.
  size_t push(const int16_t* samples, size_t count, size_t stride, float* out);

  // Ends the stream: writes at most `capacity` (at least 16) of the outputs that are left to
  // `out`, and returns how many; 0 once all are written.
  size_t finish(float* out, size_t capacity);

 private:
  void feed(size_t stage, const float* input, size_t count);
  size_t drainHalving(HalvingStage& stage, bool ending);
  size_t drainFinal(uint64_t limit, float* out, size_t capacity);
  size_t drainGroups(uint64_t limit, float* out, size_t capacity);
  // Whole periods of groups at once, while the stream lasts.
  size_t drainPeriods(float* out, size_t capacity);
  // One group at a time, up to output `limit`.
  size_t drainGroupsSingly(uint64_t limit, float* out, size_t capacity);
  size_t drainSingly(uint64_t limit, float* out, size_t capacity);

  const uint32_t rate_;
  const FilterKernels& kernels_;
  uint64_t pushed_ = 0;
  bool ending_ = false;
  std::vector<HalvingStage> halvings_;
  FinalStage final_;
  // Where the outputs of the push under way go.
  float* out_ = nullptr;
  size_t produced_ = 0;
};

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_RESAMPLER_H_
