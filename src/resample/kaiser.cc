/*
 * Run-time forms of the Kaiser formulas: LibraryMath forwards exp, sqrt and sin to the standard
 * library, and the free functions evaluate the header's templates over it.
 */
#include "resample/kaiser.h"

#include <cmath>

namespace korvane {

double LibraryMath::exp(double x) {
  return std::exp(x);
}

double LibraryMath::sqrt(double x) {
  return std::sqrt(x);
}

double LibraryMath::sin(double x) {
  return std::sin(x);
}

#if defined(__clang__)
// Clang builds skip coverage instrumentation here.
__attribute__((no_sanitize("coverage")))
#endif
double
besselI0(double x) {
  return besselI0Of<LibraryMath>(x);
}

#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
double
windowedSinc(double t, double cutoff, double halfWidth, double beta, double i0OfBeta) {
  return windowedSincOf<LibraryMath>(t, cutoff, halfWidth, beta, i0OfBeta);
}

}  // namespace korvane
