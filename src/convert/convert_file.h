#ifndef KORVANE_CONVERT_CONVERT_FILE_H_
#define KORVANE_CONVERT_CONVERT_FILE_H_

#include <string>

#include "platform/folder.h"
#include "resample/resampler.h"
#include "wave/outcome.h"

namespace korvane {

// Converts the MS ADPCM WAVE file `inName` of `folder` into 16-bit PCM labelled 8000 Hz,
// written first to `outName` and then put in the input's place, the input kept under its backup
// name, and returns what became of it; `events` hears of its progress. Before it starts, it
// settles what a killed run of Korvane left at the recording's names (finished, or removed and
// converted anew), and refuses anything else that stands there. `designs` are the resampler's,
// kept for the recordings of a run. Prints nothing.
Outcome convertFile(const platform::Folder& folder, const std::string& inName,
                    const std::string& outName, ResamplerDesigns& designs,
                    ConversionEvents& events);

// The same for paths whose folder ends at their last '/' or '\'.
Outcome convertFile(const std::string& inPath, const std::string& outPath,
                    ResamplerDesigns& designs, ConversionEvents& events);

}  // namespace korvane

#endif  // KORVANE_CONVERT_CONVERT_FILE_H_
