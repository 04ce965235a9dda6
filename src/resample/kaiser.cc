#include "resample/kaiser.h"

#include <cmath>

namespace korvane {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
double
besselI0(double x) {
  // Abramowitz and Stegun 9.8.1 and 9.8.2: within 2e-7 of the function, relative, far below
  // what a window for 100 dB needs, and without the series' loop.
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double y = (x / 3.75) * (x / 3.75);
    return 1 + y * (3.5156229 +
                    y * (3.0899424 +
                         y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
  }
  const double y = 3.75 / ax;
  return std::exp(ax) / std::sqrt(ax) *
         (0.39894228 +
          y * (0.01328592 +
               y * (0.00225319 +
                    y * (-0.00157565 +
                         y * (0.00916281 +
                              y * (-0.02057706 +
                                   y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

double kaiserBeta(double attenuationDb) {
  return 0.1102 * (attenuationDb - 8.7);
}

double kaiserLength(double attenuationDb, double transition) {
  return (attenuationDb - 7.95) / (14.36 * transition) + 1;
}

#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
double
windowedSinc(double t, double cutoff, double halfWidth, double beta, double i0OfBeta) {
  const double ratio = t / halfWidth;
  if (ratio <= -1 || ratio >= 1) return 0;
  const double x = 2 * cutoff * t;
  const double sinc = x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
  return 2 * cutoff * sinc * besselI0(beta * std::sqrt(1 - ratio * ratio)) / i0OfBeta;
}

}  // namespace korvane
