#ifndef KORVANE_RESAMPLE_STAGES_H_
#define KORVANE_RESAMPLE_STAGES_H_

// Inside the resampler only: each stage as designed (immutable, shared by every channel and
// stream resampled from one design) and each stage's state (one per channel).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "resample/aligned_floats.h"
#include "resample/filter_kernels.h"
#include "resample/resampler.h"

namespace korvane {

// What every design is made for (resampler.cc describes them): the stop band's depth, the pass
// band's end and the stop band's start when coming down to 8000 Hz, and the lanes a row of taps
// is rounded up to.
inline constexpr double kAttenuationDb = 100;
inline constexpr double kPassEdgeHz = 3600;
inline constexpr double kStopEdgeHz = 4000;
inline constexpr uint64_t kRowLanes = 8;

// One channel's samples at the input of one filter, with the history that its taps still need.
// Sample `first + i` of the stream is `samples()[i]`; before the stream's start it is silence.
struct SampleLine {
  // Values on either side of the samples that a vector kernel may read and leave unused
  // (the half-band filter's).
  static constexpr size_t kMargin = kLineMargin;
  std::vector<float> storage;  // the samples, with kMargin values before and after
  int64_t first = 0;
  size_t count = 0;

  // Room for `slice` new samples beside the `history` that a filter may still need, and the
  // `silence` before the stream's first sample.
  SampleLine(size_t slice, size_t history, size_t silence);

  float* samples() { return storage.data() + kMargin; }
  const float* samples() const { return storage.data() + kMargin; }
  // Where sample `i` of the stream is held.
  float* at(int64_t i) { return samples() + (i - first); }
};

// Halves the rate with a half-band filter: every other tap but the centre is zero, so the input
// is kept as its even and its odd samples, and output m is the centre tap on input 2m plus the
// odd taps on the odd inputs around it.
struct HalvingDesign {
  std::vector<float> oddTaps;  // the taps at ±1, ±3, ..., ±(2 × size - 1)
  float centreTap = 0;
  size_t perParity = 0;  // inputs of a slice on each line, at most; and the outputs it makes
};

struct HalvingState {
  explicit HalvingState(const HalvingDesign& design);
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
struct FinalDesign {
  int halfTaps = 0;  // M: an output between inputs i and i + 1 uses inputs i - M + 1 to i + M
  size_t width = 0;  // 2M, rounded up to whole vectors
  uint64_t denominator = 0;
  size_t slice = 0;    // inputs a slice brings, at most
  size_t history = 0;  // inputs kept beside them

  // Sixteen outputs at a time: group g covers outputs 16g to 16g + 15 and uses `groupLength`
  // inputs from its first; its taps are groupTable's (g mod `groupPeriod`)-th block.
  size_t groupLength = 0;  // 0 when outputs are made one at a time
  AlignedFloats groupTable;
  uint64_t groupPeriod = 0;
  int64_t groupFirst = 0;  // the first group's first input
  uint64_t groupWholeStep = 0;
  uint64_t groupRemainderStep = 0;
  uint64_t periodInputs = 0;  // how far groupPeriod groups move on
  uint64_t span = 1;          // periods made at once while the stream lasts (1, 2 or 4)

  // One at a time: output k lies `position` whole inputs and `remainder` / `denominator` of
  // one in; its taps are interpolated between two rows of `rowTable`.
  std::vector<float> rowTable;
  uint64_t rowDivisor = 0;  // rows in steps of exact phases; 0 when rows are interpolated
  uint64_t wholeStep = 0;
  uint64_t remainderStep = 0;

  bool builtRows = false;  // its rows came built into the program (built_rows.h)
};

struct FinalState {
  explicit FinalState(const FinalDesign& design);
  SampleLine line;
  uint64_t produced = 0;
  // Groups: the next group's place in the period, its first input and its first output's
  // position's remainder, over `denominator`.
  uint64_t groupIndex = 0;
  int64_t groupFirst = 0;
  uint64_t groupRemainder = 0;
  // One at a time: the next output's position.
  int64_t position = 0;
  uint64_t remainder = 0;
};

struct ResamplerDesign {
  uint32_t rate = 0;
  std::vector<HalvingDesign> halvings;
  FinalDesign final;
};

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_STAGES_H_
