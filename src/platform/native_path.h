#ifndef KORVANE_PLATFORM_NATIVE_PATH_H_
#define KORVANE_PLATFORM_NATIVE_PATH_H_

#include <string>

namespace korvane::platform {

// The tool's paths end directories in '\' as well as '/'; the file system knows only '/'.
std::string nativePath(const std::string& path);

// What stands before each match's name: the pattern's directory, and its drive where the
// system has drives. Elsewhere a "C:" is ordinary text: with no directory after it, it belongs
// to the names searched for in the current directory.
std::string searchPrefix(const std::string& drive, const std::string& directory);

// The separator a user of this system types between a folder and a name.
char preferredSeparator();

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_NATIVE_PATH_H_
