#ifndef KORVANE_CONVERT_CHECK_FILE_H_
#define KORVANE_CONVERT_CHECK_FILE_H_

#include <string>

#include "outcome/outcome.h"
#include "pipeline/decode_data.h"
#include "platform/folder.h"

namespace korvane {

// Whether `name` in `folder` is, byte for byte, what converting its backup gives: the backup is
// decoded again through `pipeline` and compared as it goes, nothing written. What a power cut
// leaves (a result empty or cut short, since Korvane does not flush to the disk) shows as a
// difference. It creates, changes, locks and removes nothing.
Outcome checkFile(const platform::Folder& folder, const std::string& name, Pipeline& pipeline);

}  // namespace korvane

#endif  // KORVANE_CONVERT_CHECK_FILE_H_
