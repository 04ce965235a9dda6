#ifndef KORVANE_PLATFORM_RENAME_H_
#define KORVANE_PLATFORM_RENAME_H_

#include <string>

#include "platform/folder.h"

namespace korvane::platform {

enum class MoveStatus { kDone, kTargetExists, kUnsupported, kFailed };

// Renames `from` to `to` in `folder` without ever replacing a file that stands at `to`. Where
// the file system cannot do that in one step, it links and then unlinks, undoing the link if
// the unlink fails, so both names never end up as the only trace of a failed move. Where it has
// neither (exFAT, FUSE), it makes `to` exclusively first, holding `claim` and locked, so that
// no one else can take the name, then renames `from` onto it: only its own claim is ever
// replaced. A kill between the two leaves `claim` at `to`, which the caller's recovery knows.
// Never kUnsupported.
MoveStatus renameNoReplace(const Folder& folder, const std::string& from, const std::string& to,
                           const std::string& claim);

// Gives the file `from` the second name `to`, never replacing a file there. kUnsupported where
// the file system has no hard links (FAT, exFAT) or the system offers none here.
MoveStatus linkNoReplace(const Folder& folder, const std::string& from, const std::string& to);

// Swaps the files that `a` and `b` name in one step, so that each name always names one of
// them. kUnsupported where the file system or the system cannot.
MoveStatus exchangeNames(const Folder& folder, const std::string& a, const std::string& b);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_RENAME_H_
