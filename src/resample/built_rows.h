#ifndef KORVANE_RESAMPLE_BUILT_ROWS_H_
#define KORVANE_RESAMPLE_BUILT_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace korvane {

// The final stage's rows of taps at 11.025 kHz, where 44.1 and 22.05 kHz arrive halved and
// 11.025 kHz recordings start: one row for each of its 320 phases, 178 taps each, made by the
// compiler. Making them at run time took about 3 ms, which a run of one folder out of many (one
// process a folder) paid for each of those rates.
//
// The built rows, where they are the ones that phaseRows() would make for `rows` rows of
// `width` floats (exact phases, 2 × `halfTaps` taps, cut-off `cutoff`); null elsewhere.
const float* builtPhaseRows(size_t rows, bool exact, int halfTaps, size_t width, double cutoff);

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_BUILT_ROWS_H_
