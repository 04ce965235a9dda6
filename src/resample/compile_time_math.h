#ifndef KORVANE_RESAMPLE_COMPILE_TIME_MATH_H_
#define KORVANE_RESAMPLE_COMPILE_TIME_MATH_H_

namespace korvane {

// exp, sqrt and sin that the compiler can evaluate, for the tables built into the program
// (built_rows.cc): within a few units of the last place of glibc's, which the floats the tables
// hold do not show (tests/resampler_test.cc holds the tables to glibc's, bit for bit). Made for
// the arguments those tables need, and tested there only: exp of 0 to about 11 (the window's
// shape), sqrt of a number from 0 to 11, sin of a number up to about 200 in size.
struct CompileTimeMath {
  // e^x as 2^k e^r, |r| <= ln 2 / 2, e^r by its series to r^17 / 17!.
  static constexpr double exp(double x) {
    constexpr double kLn2High = 6.93147180369123816490e-01;  // ln 2 in 32 bits, and the rest
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    const double scaled = x * 1.44269504088896338700;
    const int k = static_cast<int>(scaled + (scaled >= 0 ? 0.5 : -0.5));
    const double r = (x - k * kLn2High) - k * kLn2Low;
    double series = 1;
    for (int n = 17; n >= 1; --n) series = 1 + series * r / n;
    double power = 1;
    for (int i = 0; i < (k >= 0 ? k : -k); ++i) power *= 2;
    return k >= 0 ? series * power : series / power;
  }

  // Newton's iteration from the mantissa's neighbourhood: six steps square the error away.
  static constexpr double sqrt(double x) {
    if (x <= 0) return 0;
    double scale = 1;
    double m = x;
    while (m >= 4) {
      m *= 0.25;
      scale *= 2;
    }
    while (m < 1) {
      m *= 4;
      scale *= 0.5;
    }
    double r = 0.5 * (1 + m);
    for (int i = 0; i < 6; ++i) r = 0.5 * (r + m / r);
    return r * scale;
  }

  // Reduced by π/2 in three parts of 33 bits each, so that k times each is exact, then the
  // series of sin or cos to the 23rd power.
  static constexpr double sin(double a) {
    constexpr double kHalfPi1 = 1.57079632673412561417e+00;
    constexpr double kHalfPi2 = 6.07710050630396597660e-11;
    constexpr double kHalfPi3 = 2.02226624871116645580e-21;
    const bool negative = a < 0;
    const double x = negative ? -a : a;
    const int k = static_cast<int>(x * 6.36619772367581382433e-01 + 0.5);
    const double quarters = k;
    const double y = ((x - quarters * kHalfPi1) - quarters * kHalfPi2) - quarters * kHalfPi3;
    const double y2 = y * y;
    double v = 1;
    if ((k & 1) == 0) {
      for (int n = 11; n >= 1; --n) v = 1 - v * y2 / ((2 * n) * (2 * n + 1));
      v *= y;
    } else {
      for (int n = 11; n >= 1; --n) v = 1 - v * y2 / ((2 * n - 1) * (2 * n));
    }
    if ((k & 2) != 0) v = -v;
    return negative ? -v : v;
  }
};

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_COMPILE_TIME_MATH_H_
