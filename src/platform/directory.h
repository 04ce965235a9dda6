#ifndef KORVANE_PLATFORM_DIRECTORY_H_
#define KORVANE_PLATFORM_DIRECTORY_H_

#include <string>
#include <vector>

#include "platform/folder.h"

namespace korvane::platform {

enum class ListStatus { kListed, kFailed };

// The tool's own wildcard matching, for systems whose file search cannot match by itself.
using NameMatcher = bool (*)(const std::string& mask, const std::string& name);

// The plain files in `folder` whose names match `mask`, in no set
// order. Plain means a regular file as it stands, not through a symbolic link, neither hidden
// nor a system file. Where the system's file search matches wildcards itself (Windows), it
// decides which names match and in what letter case; elsewhere `matches` does. On POSIX a
// leading '.' marks a hidden file, and names holding '\' are left out: no path of the tool
// could name them. `reason`, where given, gets the system's words where the listing failed.
ListStatus listMatches(const Folder& folder, const std::string& mask, NameMatcher matches,
                       std::vector<std::string>& names, std::string* reason = nullptr);

// The folders in `folder` that a walk of the tree enters, by name, in no set order: folders as
// they stand, not through a symbolic link or a mount point (as find and gzip -r leave them),
// neither hidden nor system folders (POSIX: a leading '.'). `reason` gets the system's words
// where the listing failed.
ListStatus listSubfolders(const Folder& folder, std::vector<std::string>& names,
                          std::string& reason);

// Opens the subfolder `name` of `parent`, as listSubfolders() gave it, never through a link put
// in its place since; `separator` ends its prefix. `reason` gets the system's words where it
// could not.
FolderStatus openSubfolder(const Folder& parent, const std::string& name, char separator,
                           Folder& folder, std::string& reason);

// A second hold of the same open folder, for a job of its own; false where the system has no
// handle to spare.
bool duplicateFolder(const Folder& from, Folder& to);

#if defined(_WIN32)
// Windows: whether an entry with these attributes (and, for a reparse point, this tag) is passed
// over: directories, hidden and system files, symbolic links and mount points. Other reparse
// points (cloud placeholders, deduplicated files) are ordinary files.
bool passedOver(unsigned long attributes, unsigned long reparseTag);
#endif

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_DIRECTORY_H_
