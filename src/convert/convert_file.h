#ifndef KORVANE_CONVERT_CONVERT_FILE_H_
#define KORVANE_CONVERT_CONVERT_FILE_H_

#include <string>

#include "outcome/outcome.h"
#include "pipeline/decode_data.h"
#include "platform/disk.h"
#include "platform/folder.h"

namespace korvane {

// Whether a result must have reached the disk before it takes the recording's name, so that a
// power cut leaves the original or the whole result there, never an empty or short result.
enum class Durability { kCached, kSynchronous };

// Converts the MS ADPCM WAVE file `inName` of `folder` into 16-bit PCM labelled 8000 Hz,
// written first to its temporary name and then put in the input's place, the input kept under its
// backup name, and returns what became of it; `events` hears of its progress. Before it starts, it
// settles what a killed run of Korvane left at the recording's names (finished, or removed and
// converted anew), and refuses anything else that stands there. `pipeline` is the run's,
// kept from recording to recording, used by one conversion at a time. Prints nothing.
// Every change of the recording's names goes through `disk`.
Outcome convertFile(const platform::Folder& folder, const std::string& inName, Pipeline& pipeline,
                    ConversionEvents& events, Durability durability = Durability::kCached,
                    platform::Disk& disk = platform::systemDisk());

// What convertFile() would do, found by looking alone: the same refusals, kWouldConvert or
// kWouldFinish for the rest. It creates, changes and removes nothing.
Outcome previewFile(const platform::Folder& folder, const std::string& inName,
                    ConversionEvents& events);

}  // namespace korvane

#endif  // KORVANE_CONVERT_CONVERT_FILE_H_
