// Measures the resampler as the README states it: for every rate, the gain from 0 to 3.6 kHz,
// how far down what would alias (tones at 4 kHz and above) or what images a lower rate leaves,
// and how far the output's timing is from the input's. Tones of whole hertz, one second of
// settled output each.
//
//   build-bench/bench/resampler_figures
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tone_analysis.h"

using namespace korvane;

int main() {
  const std::vector<uint32_t> rates = {4000,  6000,  7350,  8100,  11025, 11127, 16000,
                                       22050, 32000, 44100, 48000, 96000, 192000};
  double worstGain = 0;
  double worstReject = -400;
  double worstImage = -400;
  double worstDelay = 0;
  std::printf("%8s %12s %14s %12s %12s\n", "rate", "gain dB", "aliases dB", "images dB",
              "delay us");
  for (const uint32_t rate : rates) {
    double gain = 0;
    double delay = 0;
    double reject = -400;
    double image = -400;
    for (double f = 50; f <= 3600 && f < rate * 0.49; f += f < 3000 ? 250 : 100) {
      const std::complex<double> c = component(resample(rate, tone(rate, f, 3)), f);
      const double g = decibels(std::abs(c) / kToneAmplitude);
      if (std::abs(g) > std::abs(gain)) gain = g;
      delay = std::max(delay, std::abs(phaseError(c)) / (2 * kPi * f) * 1e6);
      const double imageAt = rate - f;
      if (rate < 8000 && imageAt < 4000) {
        const std::vector<float> out = resample(rate, tone(rate, f, 3));
        image = std::max(image, decibels(std::abs(component(out, imageAt)) / kToneAmplitude));
      }
    }
    // Densely near the edge, where the stop band's highest lobe lies.
    for (double f = 4000; f < rate / 2.0; f += f < 4200 ? 4 : f < 5000 ? 100 : 1500) {
      const double alias = std::abs(f - 8000 * std::round(f / 8000));
      const std::complex<double> c = component(resample(rate, tone(rate, f, 3)), alias);
      reject = std::max(reject, decibels(std::abs(c) / kToneAmplitude));
    }
    auto level = [](double db) {
      char text[16];
      std::snprintf(text, sizeof text, db > -400 ? "%.1f" : "-", db);
      return std::string(text);
    };
    std::printf("%8u %+12.5f %14s %12s %12.4f\n", rate, gain, level(reject).c_str(),
                level(image).c_str(), delay);
    worstGain = std::max(worstGain, std::abs(gain));
    worstReject = std::max(worstReject, reject);
    worstImage = std::max(worstImage, image);
    worstDelay = std::max(worstDelay, delay);
  }
  std::printf("worst: gain within ±%.5f dB, aliases %.1f dB, images %.1f dB, delay %.4f us\n",
              worstGain, worstReject, worstImage, worstDelay);
}
