/*
 * Builds the 11.025 kHz stage's Kaiser-windowed phase rows at compile time and hands them out only
 * to a caller whose parameters match exactly. buildRows runs phaseRow with CompileTimeMath for
 * each phase r / kPhases, writing row r at r × kWidth, and kBuilt keeps the result in static
 * storage. Any mismatch in builtPhaseRows returns null, so the caller then makes its own rows.
 */
#include "resample/built_rows.h"

#include "resample/compile_time_math.h"
#include "resample/kaiser.h"
#include "resample/phase_rows.h"
#include "resample/stages.h"

namespace korvane {

namespace {

constexpr double kBuiltRate = 11025;
constexpr double kCutoff = (kPassEdgeHz + kStopEdgeHz) / 2 / kBuiltRate;

constexpr int ceilingOf(double x) {
  const int whole = static_cast<int>(x);
  return whole < x ? whole + 1 : whole;
}

// Kaiser length for the transition band, halved and rounded up, so kTaps is always even.
constexpr int kHalfTaps =
    ceilingOf(kaiserLength(kAttenuationDb, (kStopEdgeHz - kPassEdgeHz) / kBuiltRate) / 2);
constexpr size_t kTaps = 2 * static_cast<size_t>(kHalfTaps);
// Pads each row to a whole number of lanes: for example, 178 taps with 8 lanes gives (178 + 7) / 8
// × 8 = 184 floats.
constexpr size_t kWidth = (kTaps + kRowLanes - 1) / kRowLanes * kRowLanes;
// 8000 Hz over the greatest common divisor of the two rates, 25 Hz (and likewise for 22.05 and
// 44.1 kHz halved to it).
constexpr size_t kPhases = 320;

struct Rows {
  float taps[kPhases * kWidth];
};

constexpr Rows buildRows() {
  Rows rows{};
  const double beta = kaiserBeta(kAttenuationDb);
  const double i0OfBeta = besselI0Of<CompileTimeMath>(beta);
  double row[kTaps] = {};
  for (size_t r = 0; r < kPhases; ++r) {
    const double phase = static_cast<double>(r) / static_cast<double>(kPhases);
    phaseRow<CompileTimeMath>(phase, kHalfTaps, kCutoff, beta, i0OfBeta, row,
                              rows.taps + r * kWidth);
  }
  return rows;
}

constexpr Rows kBuilt = buildRows();

}  // namespace

const float* builtPhaseRows(size_t rows, bool exact, int halfTaps, size_t width, double cutoff) {
  // Exact double equality, so the caller's cutoff must be computed the same way as kCutoff.
  const bool same =
      exact && rows == kPhases && halfTaps == kHalfTaps && width == kWidth && cutoff == kCutoff;
  return same ? kBuilt.taps : nullptr;
}

}  // namespace korvane
