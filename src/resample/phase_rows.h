#ifndef KORVANE_RESAMPLE_PHASE_ROWS_H_
#define KORVANE_RESAMPLE_PHASE_ROWS_H_

#include <cstddef>

#include "resample/kaiser.h"

namespace korvane {

// One row of the final stage's taps: the windowed sinc at each of the 2 × `halfTaps` inputs
// around a position `phase` of an input past the centre, scaled to a sum of exactly 1, kept as
// floats in `out`; `row` holds the doubles on the way. The same at run time and, with
// CompileTimeMath, in the rows built into the program.
template <typename Math>
constexpr void phaseRow(double phase, int halfTaps, double cutoff, double beta, double i0OfBeta,
                        double* row, float* out) {
  const size_t taps = 2 * static_cast<size_t>(halfTaps);
  double sum = 0;
  for (size_t j = 0; j < taps; ++j) {
    const double t = static_cast<double>(j) - (halfTaps - 1) - phase;
    row[j] = windowedSincOf<Math>(t, cutoff, halfTaps, beta, i0OfBeta);
    sum += row[j];
  }
  for (size_t j = 0; j < taps; ++j) out[j] = static_cast<float>(row[j] / sum);
}

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_PHASE_ROWS_H_
