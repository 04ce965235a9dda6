#ifndef KORVANE_PLATFORM_DESCRIPTORS_H_
#define KORVANE_PLATFORM_DESCRIPTORS_H_

#include <cstddef>
#include <string>

#include "platform/file_io.h"

// Inside the platform layer only: each system's opening calls, which answer -1 and leave why in
// the thread's last error, and the questions that read it. file_io.cc reads it once, right after
// the call, and hands it on as that call's value; nothing above the platform layer asks.
namespace korvane::platform {

int openInputDescriptor(const Folder& folder, const std::string& name, FileInfo& info);
int openRecordingDescriptor(const Folder& folder, const std::string& name, FileInfo& info);
int openForUpdateDescriptor(const Folder& folder, const std::string& name, FileInfo& info);
int createOutputDescriptor(const Folder& folder, const std::string& name, const void* first,
                           size_t size);

// Whether the last failed call of this thread found no file at the name; one that another
// program holds open in a way that excludes this one (Windows' share modes); the name it was to
// create taken; a name longer than the file system takes.
bool lastWasMissing();
bool lastWasInUse();
bool lastWasTaken();
bool lastWasNameTooLong();

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_DESCRIPTORS_H_
