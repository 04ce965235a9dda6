#ifndef KORVANE_WAVE_FORMAT_DESCRIPTION_H_
#define KORVANE_WAVE_FORMAT_DESCRIPTION_H_

#include <string>

#include "wave/wave_header.h"

namespace korvane {

// What a wave file that is not to be converted holds, in the words a user knows it by:
// "16-bit PCM, 8000 Hz, 1 channel", "IMA ADPCM, 22050 Hz, 2 channels", "format 0x1234, ...".
std::string describeFormat(const WaveHeader& header);

// Whether `header` is of the format Korvane writes (16-bit PCM at 8000 Hz): most likely a
// recording converted by an earlier run.
bool isConvertedFormat(const WaveHeader& header);

}  // namespace korvane

#endif  // KORVANE_WAVE_FORMAT_DESCRIPTION_H_
