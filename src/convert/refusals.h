#ifndef KORVANE_CONVERT_REFUSALS_H_
#define KORVANE_CONVERT_REFUSALS_H_

#include "in_place/names.h"
#include "in_place/state.h"
#include "outcome/outcome.h"
#include "platform/file_io.h"
#include "platform/folder.h"

namespace korvane {

// Why the recording's names cannot be used, as settling left them in `state`: another run's,
// a file no run made in the way, a name too long; kGoOn when they can.
Outcome namesRefused(const platform::Folder& folder, const Names& names, State state);

// Why the recording could not be opened.
Outcome notOpened(const platform::Folder& folder, const Names& names,
                  const platform::Opened& opened);

// Why another holds the recording open as `fd`, so that no run may take it now; kGoOn where
// none does.
Outcome heldElsewhere(const platform::Folder& folder, const Names& names, int fd);

}  // namespace korvane

#endif  // KORVANE_CONVERT_REFUSALS_H_
