#ifndef KORVANE_CONVERT_AWAITING_NAMES_H_
#define KORVANE_CONVERT_AWAITING_NAMES_H_

#include <string>
#include <vector>

#include "outcome/outcome.h"
#include "platform/directory.h"
#include "platform/folder.h"

namespace korvane {

// The recordings of `folder` that `mask` matches (by `matches`) whose results a run killed
// between its two renames left at their temporary names: the recording's name empty, or holding
// only the claim the killed run made of it. A pattern on the recording's name cannot find them;
// their temporaries' trailers do. In the order of their temporaries' names. With `lookOnly`
// (a dry run), without a lock that other programs would feel.
std::vector<std::string> recordingsAwaitingTheirResults(const platform::Folder& folder,
                                                        const std::string& mask,
                                                        platform::NameMatcher matches,
                                                        bool lookOnly = false);

// Puts the result awaiting `recording`'s name under it, as the killed run would have:
// kLeftoverFinished, or why not. With `lookOnly`, kWouldFinish, and nothing changes.
Outcome finishAwaiting(const platform::Folder& folder, const std::string& recording,
                       ConversionEvents& events, bool lookOnly);

}  // namespace korvane

#endif  // KORVANE_CONVERT_AWAITING_NAMES_H_
