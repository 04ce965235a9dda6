// Tones in and their components out: what the resampler's test and its figures program measure.
#ifndef KORVANE_TESTS_TONE_ANALYSIS_H_
#define KORVANE_TESTS_TONE_ANALYSIS_H_

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "resample/resampler.h"

namespace korvane {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kToneAmplitude = 30000;
inline constexpr double kTonePhase = 0.3;

// A tone at `frequency` Hz sampled at `rate`, with a little triangular dither so that the 16-bit
// rounding spreads as noise instead of standing as spurs of its own.
inline std::vector<int16_t> tone(uint32_t rate, double frequency, double seconds) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> unit(0, 1);
  const size_t count = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> samples(count);
  for (size_t n = 0; n < count; ++n) {
    const double value =
        kToneAmplitude *
            std::sin(2 * kPi * frequency * static_cast<double>(n) / rate + kTonePhase) +
        unit(random) - unit(random);
    samples[n] = static_cast<int16_t>(std::lround(value));
  }
  return samples;
}

// The whole output of one channel resampler fed `in` (every `stride`-th sample from `channel`
// on) in pushes of `pushSize`, unrounded.
inline std::vector<float> resample(uint32_t rate, const std::vector<int16_t>& in,
                                   FilterPath path = fastestFilterPath(), size_t pushSize = 5000,
                                   size_t stride = 1, size_t channel = 0) {
  // Designed once for each rate, as a run of korvane does: tones at many frequencies share it.
  static ResamplerDesigns designs;
  ChannelResampler resampler(designs.forRate(rate), path);
  const size_t frames = in.size() / stride;
  std::vector<float> out;
  std::vector<float> buffer(resampler.maxOutput(pushSize));
  for (size_t done = 0; done < frames; done += pushSize) {
    const size_t count = std::min(pushSize, frames - done);
    const size_t made =
        resampler.push(in.data() + done * stride + channel, count, stride, buffer.data());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(made));
  }
  for (;;) {
    const size_t made = resampler.finish(buffer.data(), buffer.size());
    if (made == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(made));
  }
  return out;
}

// The component at `frequency` (whole hertz) of one second of output from `from` on, where the
// filter has long settled: exact for a tone of whole hertz, with no leakage. Its phase is that of
// a sine at time 0.
inline std::complex<double> component(const std::vector<float>& out, double frequency,
                                      size_t from = 4000) {
  std::complex<double> sum = 0;
  for (size_t n = from; n < from + 8000; ++n) {
    sum += static_cast<double>(out.at(n)) *
           std::polar(1.0, -2 * kPi * frequency * static_cast<double>(n) / 8000);
  }
  return sum / 4000.0;
}

// How far the output's phase of a tone is from the input's own: 0 when output k is the input at
// k / 8000 s.
inline double phaseError(std::complex<double> c) {
  return std::remainder(std::arg(c) - (kTonePhase - kPi / 2), 2 * kPi);
}

inline double decibels(double ratio) {
  return 20 * std::log10(ratio);
}

}  // namespace korvane

#endif  // KORVANE_TESTS_TONE_ANALYSIS_H_
