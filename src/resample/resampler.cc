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
//    row of taps per phase, rearranged into tables for groups of 16 outputs (see FinalStage);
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

#include "resample/kaiser.h"

namespace korvane {

namespace {

constexpr double kAttenuationDb = 100;
constexpr double kPassEdgeHz = 3600;
constexpr double kStopEdgeHz = 4000;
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
constexpr uint64_t kLanes = 8;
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

// Room for `slice` new samples beside the `history` that a filter may still need, and the
// `silence` before the stream's first sample.
void reserveLine(SampleLine& line, size_t slice, size_t history, size_t silence) {
  line.storage.assign(SampleLine::kMargin + slice + 2 * history + 16 + SampleLine::kMargin, 0.0f);
  line.first = -static_cast<int64_t>(silence);
  line.count = silence;
}

// Drops what the filter no longer needs, keeping from sample `keepFrom` on.
void dropBefore(SampleLine& line, int64_t keepFrom) {
  if (keepFrom <= line.first) return;
  const size_t drop = std::min(static_cast<size_t>(keepFrom - line.first), line.count);
  std::memmove(line.samples(), line.samples() + drop, (line.count - drop) * sizeof(float));
  line.count -= drop;
  line.first += static_cast<int64_t>(drop);
}

void append(SampleLine& line, const float* samples, size_t count) {
  std::memcpy(line.samples() + line.count, samples, count * sizeof(float));
  line.count += count;
}

void appendSilence(SampleLine& line, size_t count) {
  std::fill_n(line.samples() + line.count, count, 0.0f);
  line.count += count;
}

int64_t endOf(const SampleLine& line) {
  return line.first + static_cast<int64_t>(line.count);
}

KORVANE_UNTRACED void designHalving(HalvingStage& stage, double rate, size_t slice) {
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
  const size_t perParity = slice / 2 + 2;
  reserveLine(stage.even, perParity, odd.size(), 0);
  reserveLine(stage.odd, perParity, odd.size(), odd.size());
  stage.output.resize(perParity);
}

// The taps of the final stage's filter, `width` to a row, one row per phase where the phases
// are `phases` (exact) or rows to interpolate between; each row sums to 1.
KORVANE_UNTRACED std::vector<float> phaseRows(size_t rows, bool exact, uint64_t phases,
                                              int halfTaps, size_t width, double cutoff) {
  const size_t taps = 2 * static_cast<size_t>(halfTaps);
  const double beta = kaiserBeta(kAttenuationDb);
  const double i0OfBeta = besselI0(beta);
  std::vector<float> table(rows * width, 0.0f);
  std::vector<double> row(taps);
  for (size_t r = 0; r < rows; ++r) {
    const double phase =
        static_cast<double>(r) / (exact ? static_cast<double>(phases) : kInterpolatedRows);
    double sum = 0;
    for (size_t j = 0; j < taps; ++j) {
      const double t = static_cast<double>(j) - (halfTaps - 1) - phase;
      row[j] = windowedSinc(t, cutoff, halfTaps, beta, i0OfBeta);
      sum += row[j];
    }
    for (size_t j = 0; j < taps; ++j) table[r * width + j] = static_cast<float>(row[j] / sum);
  }
  return table;
}

// The rows laid out for the group kernel: for each of the `period` groups of sixteen outputs,
// `groupLength` columns of sixteen lanes, column u multiplying the group's u-th input.
KORVANE_UNTRACED AlignedFloats groupColumns(const std::vector<float>& rows, size_t width,
                                            uint32_t rate, uint64_t denominator, uint64_t phaseStep,
                                            uint64_t period, size_t groupLength) {
  AlignedFloats table(period * groupLength * kGroup, 0.0f);
  for (uint64_t q = 0; q < period; ++q) {
    const uint64_t first = q * kGroup * rate / denominator;
    float* columns = table.data() + q * groupLength * kGroup;
    for (uint64_t l = 0; l < kGroup; ++l) {
      const uint64_t k = q * kGroup + l;
      const size_t offset = static_cast<size_t>(k * rate / denominator - first);
      const float* taps = rows.data() + ((k * rate) % denominator / phaseStep) * width;
      for (size_t j = 0; j < width; ++j) columns[(offset + j) * kGroup + l] = taps[j];
    }
  }
  return table;
}

KORVANE_UNTRACED void designFinal(FinalStage& stage, uint32_t rate, int halvings, size_t slice) {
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
  stage.width = (taps + kLanes - 1) / kLanes * kLanes;
  stage.denominator = static_cast<uint64_t>(kResampledRate) << halvings;
  const uint64_t denominator = stage.denominator;

  // One row of taps per phase when the phases are few, else rows to interpolate between.
  const uint64_t phaseStep = greatestCommonDivisor(rate, denominator);
  const uint64_t phases = denominator / phaseStep;
  const bool exact = phases <= kMaxExactRows;
  const size_t rows = exact ? static_cast<size_t>(phases) : kInterpolatedRows + 1;
  std::vector<float> table = phaseRows(rows, exact, phases, halfTaps, stage.width, cutoff);

  // The groups of outputs repeat when the phases do, after phases / gcd(phases, 16) groups.
  const uint64_t period = exact ? phases / greatestCommonDivisor(phases, kGroup) : 0;
  // How many inputs the last output of a group lies after the first, at most.
  const size_t spread = static_cast<size_t>(((kGroup - 1) * rate + denominator - 1) / denominator);
  const size_t groupLength = (stage.width + spread + 3) / 4 * 4;
  if (exact && period * groupLength * kGroup <= kMaxGroupTable) {
    stage.groupLength = groupLength;
    stage.groupPeriod = period;
    stage.groupTable = std::make_shared<const AlignedFloats>(
        groupColumns(table, stage.width, rate, denominator, phaseStep, period, groupLength));
    stage.groupFirst = 1 - halfTaps;
    stage.groupWholeStep = kGroup * rate / denominator;
    stage.groupRemainderStep = kGroup * rate % denominator;
    // A whole period of groups covers a whole number of phase periods, hence of inputs.
    stage.periodInputs = period * kGroup * rate / denominator;
    stage.span = 4 * stage.periodInputs <= kMaxSpanInputs   ? 4
                 : 2 * stage.periodInputs <= kMaxSpanInputs ? 2
                                                            : 1;
  } else {
    stage.rowTable = std::make_shared<const std::vector<float>>(std::move(table));
    stage.rowDivisor = exact ? phaseStep : 0;
    stage.wholeStep = rate / denominator;
    stage.remainderStep = rate % denominator;
  }
  // Room for what a group needs beyond the slice, and for the periods of groups made at once.
  const size_t history =
      std::max(stage.width, groupLength) + kGroup +
      (stage.span > 1 ? stage.span * static_cast<size_t>(stage.periodInputs) : 0);
  reserveLine(stage.line, slice, history, stage.width);
}

// Copies `count` samples, in[0], in[stride], ..., as floats to `out`.
void convert(const FilterKernels& kernels, const int16_t* in, size_t count, size_t stride,
             float* out) {
  kernels.toFloats(in, count, stride, out);
}

void convert(const FilterKernels&, const float* in, size_t count, size_t stride, float* out) {
  for (size_t i = 0; i < count; ++i) out[i] = in[i * stride];
}

// Appends `count` samples, in[0], in[stride], ..., to a halving stage, each to its even or odd
// line.
template <typename Sample>
void appendHalving(const FilterKernels& kernels, HalvingStage& stage, const Sample* in,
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

}  // namespace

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

ChannelResampler::ChannelResampler(const ResamplerDesign& design, FilterPath path)
    : rate_(design.rate),
      kernels_(filterKernels(path)),
      halvings_(design.halvings),
      final_(design.final) {}

size_t ChannelResampler::maxOutput(size_t count) const {
  // What the samples complete, and what was waiting for them: the rest of a group, or of two
  // periods of groups.
  const uint64_t waiting = final_.span > 1 ? final_.span * final_.groupPeriod * kGroup : 0;
  return static_cast<size_t>((static_cast<uint64_t>(count) * kResampledRate + rate_ - 1) / rate_ +
                             waiting) +
         2 * kGroup;
}

size_t ChannelResampler::push(const int16_t* samples, size_t count, size_t stride, float* out) {
  out_ = out;
  produced_ = 0;
  for (size_t done = 0; done < count;) {
    const size_t slice = std::min(kSlice, count - done);
    const int16_t* in = samples + done * stride;
    pushed_ += slice;
    if (halvings_.empty()) {
      convert(kernels_, in, slice, stride, final_.line.samples() + final_.line.count);
      final_.line.count += slice;
      produced_ += drainFinal(UINT64_MAX, out_ + produced_, SIZE_MAX);
    } else {
      HalvingStage& halving = halvings_[0];
      appendHalving(kernels_, halving, in, slice, stride);
      halving.received += slice;
      const size_t produced = drainHalving(halving, false);
      feed(1, halving.output.data(), produced);
    }
    done += slice;
  }
  return produced_;
}

size_t ChannelResampler::finish(float* out, size_t capacity) {
  if (!ending_) {
    ending_ = true;
    out_ = nullptr;
    for (size_t s = 0; s < halvings_.size(); ++s) {
      HalvingStage& stage = halvings_[s];
      const std::vector<float> silence(2 * stage.oddTaps.size() + 2, 0.0f);
      appendHalving(kernels_, stage, silence.data(), silence.size(), 1);
      const size_t count = drainHalving(stage, true);
      feed(s + 1, stage.output.data(), count);
    }
    appendSilence(final_.line, std::max(final_.width, final_.groupLength) + kGroup);
  }
  return drainFinal(resampledFrames(pushed_, rate_), out, capacity);
}

void ChannelResampler::feed(size_t stage, const float* input, size_t count) {
  if (stage == halvings_.size()) {
    append(final_.line, input, count);
    // While the stream lasts every output that its input completes is made; the caller's room
    // for them is what maxOutput() promised.
    if (out_ != nullptr) {
      produced_ += drainFinal(UINT64_MAX, out_ + produced_, SIZE_MAX);
    }
    return;
  }
  HalvingStage& halving = halvings_[stage];
  appendHalving(kernels_, halving, input, count, 1);
  if (!ending_) halving.received += count;
  const size_t produced = drainHalving(halving, false);
  feed(stage + 1, halving.output.data(), produced);
}

size_t ChannelResampler::drainHalving(HalvingStage& stage, bool ending) {
  const int64_t taps = static_cast<int64_t>(stage.oddTaps.size());
  // Output m needs even input m and odd inputs m - taps to m + taps - 1; at the end, only
  // outputs that lie within the stream are made.
  int64_t last = std::min(endOf(stage.even), endOf(stage.odd) - taps + 1);
  if (ending) last = std::min(last, static_cast<int64_t>((stage.received + 1) / 2));
  const size_t count = last > stage.next ? static_cast<size_t>(last - stage.next) : 0;
  kernels_.halfBand(stage.even.at(stage.next), stage.odd.at(stage.next), stage.oddTaps.data(),
                    stage.oddTaps.size(), stage.centreTap, count, stage.output.data());
  stage.next += static_cast<int64_t>(count);
  dropBefore(stage.even, stage.next);
  dropBefore(stage.odd, stage.next - taps);
  return count;
}

size_t ChannelResampler::drainFinal(uint64_t limit, float* out, size_t capacity) {
  return final_.groupLength > 0 ? drainGroups(limit, out, capacity)
                                : drainSingly(limit, out, capacity);
}

size_t ChannelResampler::drainGroups(uint64_t limit, float* out, size_t capacity) {
  // While the stream lasts, whole periods at a time where they are short; the groups left at
  // the end go one at a time.
  const size_t produced = limit == UINT64_MAX && final_.span > 1
                              ? drainPeriods(out, capacity)
                              : drainGroupsSingly(limit, out, capacity);
  dropBefore(final_.line, final_.groupFirst);
  return produced;
}

size_t ChannelResampler::drainPeriods(float* out, size_t capacity) {
  FinalStage& stage = final_;
  const int64_t end = endOf(stage.line);
  const int64_t length = static_cast<int64_t>(stage.groupLength);
  const int64_t period = static_cast<int64_t>(stage.periodInputs);
  const size_t periodOutputs = stage.groupPeriod * kGroup;
  // Each group of the first period and its twins a period apart share their taps, which are
  // then read once for all.
  const int64_t span = static_cast<int64_t>(stage.span);
  size_t produced = 0;
  while (stage.groupFirst + span * period + length <= end &&
         produced + stage.span * periodOutputs <= capacity) {
    int64_t first = stage.groupFirst;
    uint64_t remainder = stage.groupRemainder;
    for (uint64_t q = 0; q < stage.groupPeriod; ++q) {
      const float* taps = stage.groupTable->data() + q * stage.groupLength * kGroup;
      float* const at = out + produced + q * kGroup;
      if (stage.span == 4) {
        const float* const inputs[4] = {stage.line.at(first), stage.line.at(first + period),
                                        stage.line.at(first + 2 * period),
                                        stage.line.at(first + 3 * period)};
        float* const outs[4] = {at, at + periodOutputs, at + 2 * periodOutputs,
                                at + 3 * periodOutputs};
        kernels_.groupQuad(taps, inputs, stage.groupLength, outs);
      } else {
        kernels_.groupPair(taps, stage.line.at(first), stage.line.at(first + period),
                           stage.groupLength, at, at + periodOutputs);
      }
      first += static_cast<int64_t>(stage.groupWholeStep);
      remainder += stage.groupRemainderStep;
      if (remainder >= stage.denominator) {
        remainder -= stage.denominator;
        ++first;
      }
    }
    produced += stage.span * periodOutputs;
    stage.produced += stage.span * periodOutputs;
    stage.groupFirst += span * period;
  }
  return produced;
}

size_t ChannelResampler::drainGroupsSingly(uint64_t limit, float* out, size_t capacity) {
  FinalStage& stage = final_;
  const int64_t end = endOf(stage.line);
  const int64_t length = static_cast<int64_t>(stage.groupLength);
  size_t produced = 0;
  while (stage.groupFirst + length <= end && stage.produced < limit &&
         produced + kGroup <= capacity) {
    float lanes[kGroup];
    kernels_.group(stage.groupTable->data() + stage.groupIndex * stage.groupLength * kGroup,
                   stage.line.at(stage.groupFirst), stage.groupLength, lanes);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kGroup, limit - stage.produced));
    std::copy_n(lanes, count, out + produced);
    produced += count;
    stage.produced += count;
    stage.groupFirst += static_cast<int64_t>(stage.groupWholeStep);
    stage.groupRemainder += stage.groupRemainderStep;
    if (stage.groupRemainder >= stage.denominator) {
      stage.groupRemainder -= stage.denominator;
      ++stage.groupFirst;
    }
    if (++stage.groupIndex == stage.groupPeriod) stage.groupIndex = 0;
  }
  return produced;
}

size_t ChannelResampler::drainSingly(uint64_t limit, float* out, size_t capacity) {
  FinalStage& stage = final_;
  const int64_t end = endOf(stage.line);
  const size_t width = stage.width;
  size_t produced = 0;
  while (stage.position + stage.halfTaps < end && stage.produced < limit && produced < capacity) {
    const float* samples = stage.line.at(stage.position - stage.halfTaps + 1);
    float sum;
    if (stage.rowDivisor != 0) {
      const size_t row = static_cast<size_t>(stage.remainder / stage.rowDivisor);
      sum = kernels_.dot(stage.rowTable->data() + row * width, samples, width);
    } else {
      const double place = static_cast<double>(stage.remainder) * kInterpolatedRows /
                           static_cast<double>(stage.denominator);
      const size_t row = static_cast<size_t>(place);
      const float fraction = static_cast<float>(place - static_cast<double>(row));
      const float* taps = stage.rowTable->data() + row * width;
      sum = kernels_.dot(taps, samples, width);
      sum += fraction * (kernels_.dot(taps + width, samples, width) - sum);
    }
    out[produced] = sum;
    ++produced;
    ++stage.produced;
    stage.position += static_cast<int64_t>(stage.wholeStep);
    stage.remainder += stage.remainderStep;
    if (stage.remainder >= stage.denominator) {
      stage.remainder -= stage.denominator;
      ++stage.position;
    }
  }
  dropBefore(stage.line, stage.position - stage.halfTaps + 1);
  return produced;
}

}  // namespace korvane
