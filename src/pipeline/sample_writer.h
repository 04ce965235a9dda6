#ifndef KORVANE_PIPELINE_SAMPLE_WRITER_H_
#define KORVANE_PIPELINE_SAMPLE_WRITER_H_

#include <cstddef>
#include <cstdint>

namespace korvane {

// Appends `count` samples to `outFd` little-endian, whatever the host's byte order; the
// samples may be reordered in place to do so.
bool writeSamples(int outFd, int16_t* samples, size_t count);

}  // namespace korvane

#endif  // KORVANE_PIPELINE_SAMPLE_WRITER_H_
