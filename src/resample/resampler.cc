// Resampling to 8000 Hz.
//
// Design. The output must keep 0 to 3.6 kHz within ±0.1 dB and hold everything the input has
// at 4 kHz and above (which would alias) at least 96 dB down, with no delay: output frame k is
// the band-limited input at k / 8000 s. That leaves a transition band of 400 Hz, which costs
// taps in proportion to the rate the filter runs at, so the filter runs at as low a rate as it
// can, in two kinds of stage:
//
// 1. Halving stages, while the rate is 18 kHz or more: a half-band low-pass (Kaiser-windowed
//    sinc, cut-off at a quarter of the rate, β for 100 dB, length by Kaiser's estimate) and
//    every other output kept. Only what would alias below 4 kHz must go, so its pass band
//    reaches 4 kHz and its stop band starts 4 kHz below the new rate's Nyquist frequency: a
//    wide transition and few taps (23 at 44.1 and 48 kHz, 13 of them non-zero; 51 at 22.05
//    kHz; 119 at 18 kHz). 44.1 kHz is halved twice, to 11.025 kHz; 48 kHz to 12 kHz.
// 2. One polyphase stage from the rate left to 8000 Hz: a Kaiser-windowed sinc (β for 100 dB)
//    evaluated at each output's position between input samples. Its pass band ends at 3.6 kHz;
//    its stop band starts at 4 kHz when coming down, and at the input's Nyquist frequency when
//    going up (the pass band then ends at 3.6 kHz or 0.5 % of the rate below Nyquist, whichever
//    is lower), so that the images of the input's band go too. Its length follows Kaiser's
//    estimate for that transition: 178 taps at 11.025 kHz, 194 at 12 kHz, 258 at 16 kHz, 630 at
//    7.35 kHz, 1284 at 6 kHz and below. With at most 1024 phases (44.1 kHz: 320) there is one
//    row of taps per phase, rearranged into tables for groups of 16 outputs (see FinalDesign);
//    otherwise (11127 Hz and other odd rates) each output is interpolated linearly between the
//    two nearest of 1025 rows. Every row is scaled to a DC gain of exactly 1.
//
// The stream starts and ends in silence: the filters see zeros before the first frame and
// after the last, and the output has frames × 8000 / rate frames, rounded to the nearest.
// Samples are floats on the way (24-bit mantissa, far below the 16-bit output's step) and are
// rounded to the nearest 16-bit value at the end, saturating.
//
// Measured by build-bench/bench/resampler_figures over 4 to 192 kHz, tones of whole hertz (every
// 4 Hz just above 4 kHz, where the stop band's first lobe lies): gain within ±0.0003 dB to 3.6
// kHz, aliases at least 99.4 dB down, images of lower rates at least 120.9 dB down, timing
// within 0.002 µs of the input's.
#include "resample/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "resample/built_rows.h"
#include "resample/kaiser.h"
#include "resample/phase_rows.h"
#include "resample/stages.h"

namespace korvane {

namespace {

constexpr double kHalvingFromHz = 18000;
// When going up, how far below the input's Nyquist frequency the pass band may end at least.
constexpr double kUpTransition = 0.005;
constexpr uint64_t kMaxExactRows = 1024;
// Floats the tables of groups of sixteen outputs may take (8 MB); beyond, outputs are made one
// at a time.
constexpr uint64_t kMaxGroupTable = uint64_t{1} << 21;
// Inputs that two periods of groups may span for them to be made together (44.1 kHz: 882).
constexpr uint64_t kMaxSpanInputs = 4096;
constexpr int kInterpolatedRows = 1024;
// Samples taken through the stages at a time.
constexpr size_t kSlice = 4096;
constexpr uint64_t kGroup = kGroupOutputs;

// Making the tables is arithmetic over every tap of every phase, which a coverage-guided fuzzer
// learns nothing from; tracing it would take most of the fuzzer's time.
#if defined(__clang__)
#define KORVANE_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define KORVANE_UNTRACED
#endif

uint64_t greatestCommonDivisor(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Drops what the filter no longer needs, keeping from sample `keepFrom` on.
void dropBefore(SampleLine& line, int64_t keepFrom) {
  if (keepFrom <= line.first) return;
  const size_t drop = std::min(static_cast<size_t>(keepFrom - line.first), line.count);
  std::memmove(line.samples(), line.samples() + drop, (line.count - drop) * sizeof(float));
  line.count -= drop;
  line.first += static_cast<int64_t>(drop);
}

void appendSilence(SampleLine& line, size_t count) {
  std::fill_n(line.samples() + line.count, count, 0.0f);
  line.count += count;
}

int64_t endOf(const SampleLine& line) {
  return line.first + static_cast<int64_t>(line.count);
}

KORVANE_UNTRACED void designHalving(HalvingDesign& stage, double rate, size_t slice) {
  const double transition = (rate / 2 - 2 * kStopEdgeHz) / rate;
  int halfTaps = static_cast<int>(std::ceil((kaiserLength(kAttenuationDb, transition) - 1) / 2));
  if (halfTaps % 2 == 0) ++halfTaps;
  const double beta = kaiserBeta(kAttenuationDb);
  const double i0OfBeta = besselI0(beta);
  const double halfWidth = halfTaps + 1;
  const double centre = windowedSinc(0, 0.25, halfWidth, beta, i0OfBeta);
  double sum = centre;
  std::vector<double> odd;
  for (int t = 1; t <= halfTaps; t += 2) {
    odd.push_back(windowedSinc(t, 0.25, halfWidth, beta, i0OfBeta));
    sum += 2 * odd.back();
  }
  stage.centreTap = static_cast<float>(centre / sum);
  for (const double tap : odd) stage.oddTaps.push_back(static_cast<float>(tap / sum));
  stage.perParity = slice / 2 + 2;
}

// The taps of the final stage's filter, `width` to a row, one row per phase where the phases
// are `phases` (exact) or rows to interpolate between; each row sums to 1.
KORVANE_UNTRACED std::vector<float> phaseRows(size_t rows, bool exact, uint64_t phases,
                                              int halfTaps, size_t width, double cutoff) {
  const double beta = kaiserBeta(kAttenuationDb);
  const double i0OfBeta = besselI0(beta);
  std::vector<float> table(rows * width, 0.0f);
  std::vector<double> row(2 * static_cast<size_t>(halfTaps));
  for (size_t r = 0; r < rows; ++r) {
    const double phase =
        static_cast<double>(r) / (exact ? static_cast<double>(phases) : kInterpolatedRows);
    phaseRow<LibraryMath>(phase, halfTaps, cutoff, beta, i0OfBeta, row.data(),
                          table.data() + r * width);
  }
  return table;
}

// The rows laid out for the group kernel: for each of the `period` groups of sixteen outputs,
// `groupLength` columns of sixteen lanes, column u multiplying the group's u-th input.
KORVANE_UNTRACED AlignedFloats groupColumns(const float* rows, size_t width, uint32_t rate,
                                            uint64_t denominator, uint64_t phaseStep,
                                            uint64_t period, size_t groupLength) {
  AlignedFloats table(period * groupLength * kGroup, 0.0f);
  for (uint64_t q = 0; q < period; ++q) {
    const uint64_t first = q * kGroup * rate / denominator;
    float* columns = table.data() + q * groupLength * kGroup;
    for (uint64_t l = 0; l < kGroup; ++l) {
      const uint64_t k = q * kGroup + l;
      const size_t offset = static_cast<size_t>(k * rate / denominator - first);
      const float* taps = rows + ((k * rate) % denominator / phaseStep) * width;
      for (size_t j = 0; j < width; ++j) columns[(offset + j) * kGroup + l] = taps[j];
    }
  }
  return table;
}

KORVANE_UNTRACED void designFinal(FinalDesign& stage, uint32_t rate, int halvings, size_t slice) {
  const double stageRate = std::ldexp(static_cast<double>(rate), -halvings);
  double pass = kPassEdgeHz;
  double stop = kStopEdgeHz;
  if (stageRate < kResampledRate) {
    stop = stageRate / 2;
    pass = std::min(kPassEdgeHz, stop - kUpTransition * stageRate);
  }
  const double cutoff = (pass + stop) / 2 / stageRate;
  const int halfTaps =
      static_cast<int>(std::ceil(kaiserLength(kAttenuationDb, (stop - pass) / stageRate) / 2));
  const size_t taps = 2 * static_cast<size_t>(halfTaps);
  stage.halfTaps = halfTaps;
  stage.width = (taps + kRowLanes - 1) / kRowLanes * kRowLanes;
  stage.denominator = static_cast<uint64_t>(kResampledRate) << halvings;
  const uint64_t denominator = stage.denominator;

  // One row of taps per phase when the phases are few, else rows to interpolate between.
  const uint64_t phaseStep = greatestCommonDivisor(rate, denominator);
  const uint64_t phases = denominator / phaseStep;
  const bool exact = phases <= kMaxExactRows;
  const size_t rows = exact ? static_cast<size_t>(phases) : kInterpolatedRows + 1;
  // Those of the 11.025 kHz family come built; the others are made here.
  const float* built = builtPhaseRows(rows, exact, halfTaps, stage.width, cutoff);
  std::vector<float> made;
  if (built == nullptr) made = phaseRows(rows, exact, phases, halfTaps, stage.width, cutoff);
  const float* table = built != nullptr ? built : made.data();
  stage.builtRows = built != nullptr;

  // The groups of outputs repeat when the phases do, after phases / gcd(phases, 16) groups.
  const uint64_t period = exact ? phases / greatestCommonDivisor(phases, kGroup) : 0;
  // How many inputs the last output of a group lies after the first, at most.
  const size_t spread = static_cast<size_t>(((kGroup - 1) * rate + denominator - 1) / denominator);
  const size_t groupLength = (stage.width + spread + 3) / 4 * 4;
  if (exact && period * groupLength * kGroup <= kMaxGroupTable) {
    stage.groupLength = groupLength;
    stage.groupPeriod = period;
    stage.groupTable =
        groupColumns(table, stage.width, rate, denominator, phaseStep, period, groupLength);
    stage.groupFirst = 1 - halfTaps;
    stage.groupWholeStep = kGroup * rate / denominator;
    stage.groupRemainderStep = kGroup * rate % denominator;
    // A whole period of groups covers a whole number of phase periods, hence of inputs.
    stage.periodInputs = period * kGroup * rate / denominator;
    stage.span = 4 * stage.periodInputs <= kMaxSpanInputs   ? 4
                 : 2 * stage.periodInputs <= kMaxSpanInputs ? 2
                                                            : 1;
  } else {
    stage.rowTable.assign(table, table + rows * stage.width);
    stage.rowDivisor = exact ? phaseStep : 0;
    stage.wholeStep = rate / denominator;
    stage.remainderStep = rate % denominator;
  }
  // Room for what a group needs beyond the slice, and for the periods of groups made at once.
  stage.slice = slice;
  stage.history = std::max(stage.width, groupLength) + kGroup +
                  (stage.span > 1 ? stage.span * static_cast<size_t>(stage.periodInputs) : 0);
}

// Copies `count` samples, in[0], in[stride], ..., as floats to `out`.
void convert(const FilterKernels& kernels, const int16_t* in, size_t count, size_t stride,
             float* out) {
  kernels.toFloats(in, count, stride, out);
}

void convert(const FilterKernels&, const float* in, size_t count, size_t stride, float* out) {
  if (stride == 1) {
    std::memcpy(out, in, count * sizeof(float));
    return;
  }
  for (size_t i = 0; i < count; ++i) out[i] = in[i * stride];
}

// Appends `count` samples, in[0], in[stride], ..., to a line.
template <typename Sample>
void append(const FilterKernels& kernels, SampleLine& line, const Sample* in, size_t count,
            size_t stride) {
  convert(kernels, in, count, stride, line.samples() + line.count);
  line.count += count;
}

// Appends `count` samples, in[0], in[stride], ..., to a halving stage, each to its even or odd
// line.
template <typename Sample>
void appendHalving(const FilterKernels& kernels, HalvingState& stage, const Sample* in,
                   size_t count, size_t stride) {
  // The first input goes to the odd line when the inputs so far were odd in number.
  SampleLine& first = (stage.appended & 1) == 0 ? stage.even : stage.odd;
  SampleLine& second = (stage.appended & 1) == 0 ? stage.odd : stage.even;
  const size_t pairs = count / 2;
  convert(kernels, in, pairs + (count & 1), 2 * stride, first.samples() + first.count);
  convert(kernels, in + stride, pairs, 2 * stride, second.samples() + second.count);
  first.count += pairs + (count & 1);
  second.count += pairs;
  stage.appended += count;
}

// Makes the outputs of a halving stage that its inputs complete; at the end, only outputs that
// lie within the stream. Returns how many, in stage.output.
size_t drainHalving(const FilterKernels& kernels, const HalvingDesign& design, HalvingState& stage,
                    bool ending) {
  const int64_t taps = static_cast<int64_t>(design.oddTaps.size());
  // Output m needs even input m and odd inputs m - taps to m + taps - 1.
  int64_t last = std::min(endOf(stage.even), endOf(stage.odd) - taps + 1);
  if (ending) last = std::min(last, static_cast<int64_t>((stage.received + 1) / 2));
  const size_t count = last > stage.next ? static_cast<size_t>(last - stage.next) : 0;
  kernels.halfBand(stage.even.at(stage.next), stage.odd.at(stage.next), design.oddTaps.data(),
                   design.oddTaps.size(), design.centreTap, count, stage.output.data());
  stage.next += static_cast<int64_t>(count);
  dropBefore(stage.even, stage.next);
  dropBefore(stage.odd, stage.next - taps);
  return count;
}

// The final stage's steps. Each makes the widest run of outputs its kind allows from the inputs
// at hand, within output `limit` and room for `room` outputs at `out`, and returns how many;
// none when the inputs, the limit or the room fall short.

// Whole periods of groups at once, while the stream lasts: each group of the first period and
// its twins a period apart share their taps, which are then read once for all.
size_t periodsStep(const FilterKernels& kernels, const FinalDesign& design, FinalState& stage,
                   float* out, size_t room) {
  const int64_t length = static_cast<int64_t>(design.groupLength);
  const int64_t period = static_cast<int64_t>(design.periodInputs);
  const size_t periodOutputs = design.groupPeriod * kGroup;
  const int64_t span = static_cast<int64_t>(design.span);
  const size_t made = design.span * periodOutputs;
  if (stage.groupFirst + span * period + length > endOf(stage.line) || made > room) return 0;
  int64_t first = stage.groupFirst;
  uint64_t remainder = stage.groupRemainder;
  for (uint64_t q = 0; q < design.groupPeriod; ++q) {
    const float* taps = design.groupTable.data() + q * design.groupLength * kGroup;
    float* const at = out + q * kGroup;
    if (design.span == 4) {
      const float* const inputs[4] = {stage.line.at(first), stage.line.at(first + period),
                                      stage.line.at(first + 2 * period),
                                      stage.line.at(first + 3 * period)};
      float* const outs[4] = {at, at + periodOutputs, at + 2 * periodOutputs,
                              at + 3 * periodOutputs};
      kernels.groupQuad(taps, inputs, design.groupLength, outs);
    } else {
      kernels.groupPair(taps, stage.line.at(first), stage.line.at(first + period),
                        design.groupLength, at, at + periodOutputs);
    }
    first += static_cast<int64_t>(design.groupWholeStep);
    remainder += design.groupRemainderStep;
    if (remainder >= design.denominator) {
      remainder -= design.denominator;
      ++first;
    }
  }
  stage.produced += made;
  stage.groupFirst += span * period;
  return made;
}

// One group of sixteen outputs, of which those before `limit` are kept.
size_t groupStep(const FilterKernels& kernels, const FinalDesign& design, FinalState& stage,
                 uint64_t limit, float* out, size_t room) {
  if (stage.groupFirst + static_cast<int64_t>(design.groupLength) > endOf(stage.line) ||
      stage.produced >= limit || room < kGroup) {
    return 0;
  }
  float lanes[kGroup];
  kernels.group(design.groupTable.data() + stage.groupIndex * design.groupLength * kGroup,
                stage.line.at(stage.groupFirst), design.groupLength, lanes);
  const size_t made = static_cast<size_t>(std::min<uint64_t>(kGroup, limit - stage.produced));
  std::copy_n(lanes, made, out);
  stage.produced += made;
  stage.groupFirst += static_cast<int64_t>(design.groupWholeStep);
  stage.groupRemainder += design.groupRemainderStep;
  if (stage.groupRemainder >= design.denominator) {
    stage.groupRemainder -= design.denominator;
    ++stage.groupFirst;
  }
  if (++stage.groupIndex == design.groupPeriod) stage.groupIndex = 0;
  return made;
}

// One output from its row of taps (or between two), where the rate's phases are too many for
// groups.
size_t rowStep(const FilterKernels& kernels, const FinalDesign& design, FinalState& stage,
               uint64_t limit, float* out, size_t room) {
  if (stage.position + design.halfTaps >= endOf(stage.line) || stage.produced >= limit ||
      room == 0) {
    return 0;
  }
  const size_t width = design.width;
  const float* samples = stage.line.at(stage.position - design.halfTaps + 1);
  float sum;
  if (design.rowDivisor != 0) {
    const size_t row = static_cast<size_t>(stage.remainder / design.rowDivisor);
    sum = kernels.dot(design.rowTable.data() + row * width, samples, width);
  } else {
    const double place = static_cast<double>(stage.remainder) * kInterpolatedRows /
                         static_cast<double>(design.denominator);
    const size_t row = static_cast<size_t>(place);
    const float fraction = static_cast<float>(place - static_cast<double>(row));
    const float* taps = design.rowTable.data() + row * width;
    sum = kernels.dot(taps, samples, width);
    sum += fraction * (kernels.dot(taps + width, samples, width) - sum);
  }
  *out = sum;
  ++stage.produced;
  stage.position += static_cast<int64_t>(design.wholeStep);
  stage.remainder += design.remainderStep;
  if (stage.remainder >= design.denominator) {
    stage.remainder -= design.denominator;
    ++stage.position;
  }
  return 1;
}

// The one way the final stage is drained: step after step, the outputs its inputs complete, up
// to output `limit` (UINT64_MAX while the stream lasts) and `capacity`. Its kind of step is the
// design's: one output at a time for odd rates, else groups; while the stream lasts, whole
// periods of groups where they are short, and the groups left at the end one at a time.
size_t drainFinal(const FilterKernels& kernels, const FinalDesign& design, FinalState& stage,
                  uint64_t limit, float* out, size_t capacity) {
  const bool rows = design.groupLength == 0;
  const bool periods = !rows && limit == UINT64_MAX && design.span > 1;
  size_t produced = 0;
  for (;;) {
    const size_t room = capacity - produced;
    const size_t made = rows      ? rowStep(kernels, design, stage, limit, out + produced, room)
                        : periods ? periodsStep(kernels, design, stage, out + produced, room)
                                  : groupStep(kernels, design, stage, limit, out + produced, room);
    if (made == 0) break;
    produced += made;
  }
  dropBefore(stage.line, rows ? stage.position - design.halfTaps + 1 : stage.groupFirst);
  return produced;
}

}  // namespace

SampleLine::SampleLine(size_t slice, size_t history, size_t silence)
    : storage(kMargin + slice + 2 * history + 16 + kMargin, 0.0f),
      first(-static_cast<int64_t>(silence)),
      count(silence) {}

HalvingState::HalvingState(const HalvingDesign& design)
    : even(design.perParity, design.oddTaps.size(), 0),
      odd(design.perParity, design.oddTaps.size(), design.oddTaps.size()),
      output(design.perParity) {}

FinalState::FinalState(const FinalDesign& design)
    : line(design.slice, design.history, design.width), groupFirst(design.groupFirst) {}

void roundToSamples(const float* values, size_t count, int16_t* samples, size_t stride) {
  filterKernels(fastestFilterPath()).toSamples(values, count, samples, stride);
}

bool resamples(uint32_t rate) {
  return rate != kResampledRate && rate >= kMinResampleRate && rate <= kMaxResampleRate;
}

uint64_t resampledFrames(uint64_t frames, uint32_t rate) {
  // frames × 8000 / rate, rounded half up, without overflowing: the remainder's product is
  // below rate × 16000.
  const uint64_t whole = frames / rate;
  const uint64_t rest = frames % rate;
  return whole * kResampledRate + (2 * rest * kResampledRate + rate) / (2 * uint64_t{rate});
}

std::shared_ptr<const ResamplerDesign> designResampler(uint32_t rate) {
  auto design = std::make_shared<ResamplerDesign>();
  design->rate = rate;
  double stageRate = rate;
  size_t slice = kSlice;
  while (stageRate >= kHalvingFromHz) {
    design->halvings.emplace_back();
    designHalving(design->halvings.back(), stageRate, slice);
    stageRate /= 2;
    slice = slice / 2 + 2;
  }
  designFinal(design->final, rate, static_cast<int>(design->halvings.size()), slice);
  return design;
}

std::shared_ptr<const ResamplerDesign> ResamplerDesigns::forRate(uint32_t rate) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i]->rate != rate) continue;
    std::rotate(kept_.begin() + static_cast<ptrdiff_t>(i),
                kept_.begin() + static_cast<ptrdiff_t>(i) + 1, kept_.end());
    return kept_.back();
  }
  if (kept_.size() == kRatesKept) kept_.erase(kept_.begin());
  kept_.push_back(designResampler(rate));
  return kept_.back();
}

// One channel's state: its stages' lines and places, beside the design it shares.
struct ChannelResampler::State {
  State(std::shared_ptr<const ResamplerDesign> shared, const FilterKernels& pathKernels)
      : design(std::move(shared)), kernels(pathKernels), final(design->final) {
    for (const HalvingDesign& halving : design->halvings) halvings.emplace_back(halving);
  }

  // Takes `count` samples of `input` (input[0], input[stride], ...) into stage `from`: a
  // halving stage drains what they complete into the next, and so on to the final stage, which
  // drains into `out` unless it is null (the stream's end, drained by finish()). Returns the
  // outputs made. The first stage takes 16-bit samples, every other stage what the one before
  // made.
  template <typename Sample>
  size_t throughStages(size_t from, const Sample* input, size_t count, size_t stride, float* out) {
    if (from == halvings.size()) {
      append(kernels, final.line, input, count, stride);
      // While the stream lasts every output that its input completes is made; the caller's room
      // for them is what maxOutput() promised.
      return out != nullptr ? drainFinal(kernels, design->final, final, UINT64_MAX, out, SIZE_MAX)
                            : 0;
    }
    HalvingState& stage = halvings[from];
    appendHalving(kernels, stage, input, count, stride);
    if (!ending) stage.received += count;
    const size_t made = drainHalving(kernels, design->halvings[from], stage, false);
    return throughStages<float>(from + 1, stage.output.data(), made, 1, out);
  }

  const std::shared_ptr<const ResamplerDesign> design;
  const FilterKernels& kernels;
  uint64_t pushed = 0;
  bool ending = false;
  std::vector<HalvingState> halvings;
  FinalState final;
};

ChannelResampler::ChannelResampler(std::shared_ptr<const ResamplerDesign> design, FilterPath path)
    : state_(std::make_unique<State>(std::move(design), filterKernels(path))) {}

ChannelResampler::~ChannelResampler() = default;

size_t ChannelResampler::maxOutput(size_t count) const {
  const ResamplerDesign& design = *state_->design;
  // What the samples complete, and what was waiting for them: the rest of a group, or of two
  // periods of groups.
  const uint64_t waiting =
      design.final.span > 1 ? design.final.span * design.final.groupPeriod * kGroup : 0;
  return static_cast<size_t>((static_cast<uint64_t>(count) * kResampledRate + design.rate - 1) /
                                 design.rate +
                             waiting) +
         2 * kGroup;
}

size_t ChannelResampler::push(const int16_t* samples, size_t count, size_t stride, float* out) {
  State& state = *state_;
  size_t produced = 0;
  for (size_t done = 0; done < count;) {
    const size_t slice = std::min(kSlice, count - done);
    const int16_t* in = samples + done * stride;
    state.pushed += slice;
    produced += state.throughStages(0, in, slice, stride, out + produced);
    done += slice;
  }
  return produced;
}

size_t ChannelResampler::finish(float* out, size_t capacity) {
  State& state = *state_;
  const ResamplerDesign& design = *state.design;
  if (!state.ending) {
    state.ending = true;
    // Each stage gets the silence after the stream that its taps reach into, and passes on
    // what that completes.
    for (size_t s = 0; s < state.halvings.size(); ++s) {
      HalvingState& stage = state.halvings[s];
      const std::vector<float> silence(2 * design.halvings[s].oddTaps.size() + 2, 0.0f);
      appendHalving(state.kernels, stage, silence.data(), silence.size(), 1);
      const size_t count = drainHalving(state.kernels, design.halvings[s], stage, true);
      state.throughStages<float>(s + 1, stage.output.data(), count, 1, nullptr);
    }
    appendSilence(state.final.line,
                  std::max(design.final.width, design.final.groupLength) + kGroup);
  }
  return drainFinal(state.kernels, design.final, state.final,
                    resampledFrames(state.pushed, design.rate), out, capacity);
}

void ChannelResampler::round(const float* values, size_t count, int16_t* samples,
                             size_t stride) const {
  state_->kernels.toSamples(values, count, samples, stride);
}

}  // namespace korvane
