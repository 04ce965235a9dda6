#ifndef KORVANE_PLATFORM_RENAME_H_
#define KORVANE_PLATFORM_RENAME_H_

#include <string>

#include "platform/folder.h"

namespace korvane::platform {

enum class MoveStatus { kDone, kTargetExists, kUnsupported, kFailed };

// Renames `from` to `to` in `folder` in one step that never replaces a file standing at `to`.
// kUnsupported where the file system has no such rename (FUSE, exFAT through it): disk.h's
// moveNoReplace() then links and unlinks, or claims the name first.
MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to);

// Renames `from` onto `to`, replacing whatever stands there: only ever the caller's own claim
// of the name (claimName()).
MoveStatus renameOnto(const Folder& folder, const std::string& from, const std::string& to);

// Gives the file `from` the second name `to`, never replacing a file there. kUnsupported where
// the file system has no hard links (FAT, exFAT) or the system offers none here.
MoveStatus linkNoReplace(const Folder& folder, const std::string& from, const std::string& to);

// Swaps the files that `a` and `b` name in one step, so that each name always names one of
// them. kUnsupported where the file system or the system cannot.
MoveStatus exchangeNames(const Folder& folder, const std::string& a, const std::string& b);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_RENAME_H_
