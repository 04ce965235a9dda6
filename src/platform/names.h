#ifndef KORVANE_PLATFORM_NAMES_H_
#define KORVANE_PLATFORM_NAMES_H_

#include <string>

namespace korvane::platform {

// Whether two names in one folder name the same entry as the file system compares them: byte
// for byte on Linux, regardless of letter case on Windows ("A.PCM" is "A.pcm" there).
bool sameName(const std::string& a, const std::string& b);

// Whether the system's calls would act on another name than this one: Windows drops a trailing
// dot or space from every path it is given, so "a.wav." would open "a.wav".
bool nameIsAltered(const std::string& name);

// Whether `name` names an entry of the folder itself, not of another folder and not the folder
// or its parent: what a name read from a file may be before any call is given it.
bool isBareName(const std::string& name);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_NAMES_H_
