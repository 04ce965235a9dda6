#ifndef KORVANE_CONVERT_UNDO_FILE_H_
#define KORVANE_CONVERT_UNDO_FILE_H_

#include <string>

#include "outcome/outcome.h"
#include "pipeline/decode_data.h"
#include "platform/disk.h"
#include "platform/folder.h"

namespace korvane {

// Puts the original of the result `inName` of `folder` back under that name, where the result is
// byte for byte the conversion of the original at its backup name (decoded again through
// `pipeline`), and removes the result. Anything else is left as
// it is, and the outcome says why. What a killed run left at the names is settled first: a
// conversion's leftovers as a conversion settles them, a conversion or an undo killed between
// its two renames back to the original. Prints nothing.
Outcome undoFile(const platform::Folder& folder, const std::string& inName, Pipeline& pipeline,
                 ConversionEvents& events, platform::Disk& disk = platform::systemDisk());

}  // namespace korvane

#endif  // KORVANE_CONVERT_UNDO_FILE_H_
