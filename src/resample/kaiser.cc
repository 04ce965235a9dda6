#include "resample/kaiser.h"

#include <cmath>

namespace korvane {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double besselI0(double x) {
  const double quarterSquare = x * x / 4;
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
    term *= quarterSquare / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

double kaiserBeta(double attenuationDb) {
  return 0.1102 * (attenuationDb - 8.7);
}

double kaiserLength(double attenuationDb, double transition) {
  return (attenuationDb - 7.95) / (14.36 * transition) + 1;
}

double windowedSinc(double t, double cutoff, double halfWidth, double beta, double i0OfBeta) {
  const double ratio = t / halfWidth;
  if (ratio <= -1 || ratio >= 1) return 0;
  const double x = 2 * cutoff * t;
  const double sinc = x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
  return 2 * cutoff * sinc * besselI0(beta * std::sqrt(1 - ratio * ratio)) / i0OfBeta;
}

}  // namespace korvane
