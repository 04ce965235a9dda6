#ifndef KORVANE_RESAMPLE_KAISER_H_
#define KORVANE_RESAMPLE_KAISER_H_

namespace korvane {

// The formulas below over a `Math` that gives exp, sqrt and sin: the system's at run time
// (LibraryMath, in kaiser.cc), or one that the compiler can evaluate (CompileTimeMath), for
// tables built into the program. The same expressions in the same order either way.

// The modified Bessel function of the first kind, order 0.
template <typename Math>
constexpr double besselI0Of(double x) {
  // Abramowitz and Stegun 9.8.1 and 9.8.2: within 2e-7 of the function, relative, far below
  // what a window for 100 dB needs, and without the series' loop.
  const double ax = x < 0 ? -x : x;
  if (ax < 3.75) {
    const double y = (x / 3.75) * (x / 3.75);
    return 1 + y * (3.5156229 +
                    y * (3.0899424 +
                         y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
  }
  const double y = 3.75 / ax;
  return Math::exp(ax) / Math::sqrt(ax) *
         (0.39894228 +
          y * (0.01328592 +
               y * (0.00225319 +
                    y * (-0.00157565 +
                         y * (0.00916281 +
                              y * (-0.02057706 +
                                   y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

// A low-pass impulse response at `t` samples from its centre: a sinc whose cut-off is `cutoff`
// cycles a sample, under a Kaiser window of shape `beta` that spans |t| < `halfWidth`.
template <typename Math>
constexpr double windowedSincOf(double t, double cutoff, double halfWidth, double beta,
                                double i0OfBeta) {
  constexpr double kPi = 3.14159265358979323846;
  const double ratio = t / halfWidth;
  if (ratio <= -1 || ratio >= 1) return 0;
  const double x = 2 * cutoff * t;
  const double sinc = x == 0 ? 1 : Math::sin(kPi * x) / (kPi * x);
  return 2 * cutoff * sinc * besselI0Of<Math>(beta * Math::sqrt(1 - ratio * ratio)) / i0OfBeta;
}

// The Kaiser window's shape parameter that gives a stop band `attenuationDb` down (Kaiser's
// formula, for attenuations above 50 dB).
constexpr double kaiserBeta(double attenuationDb) {
  return 0.1102 * (attenuationDb - 8.7);
}

// The length, in taps, of a Kaiser-windowed sinc whose transition band is `transition` wide (in
// cycles a sample) and whose stop band is `attenuationDb` down (Kaiser's estimate).
constexpr double kaiserLength(double attenuationDb, double transition) {
  return (attenuationDb - 7.95) / (14.36 * transition) + 1;
}

// The system's exp, sqrt and sin.
struct LibraryMath {
  static double exp(double x);
  static double sqrt(double x);
  static double sin(double x);
};

// As above, with the system's exp, sqrt and sin.
double besselI0(double x);
double windowedSinc(double t, double cutoff, double halfWidth, double beta, double i0OfBeta);

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_KAISER_H_
