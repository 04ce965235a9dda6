#include <windows.h>

#include "platform/signals.h"

namespace korvane::platform {

namespace {

// The console's control handler runs on a thread of its own; this lock keeps it out while the
// main thread creates, renames or removes the temporary. It is recursive, as holds nest.
CRITICAL_SECTION& guard() {
  static CRITICAL_SECTION section;
  static const bool initialized = (InitializeCriticalSection(&section), true);
  (void)initialized;
  return section;
}

std::string temporary;
bool haveTemporary = false;

BOOL WINAPI removeTemporaryAndDie(DWORD) {
  EnterCriticalSection(&guard());
  if (haveTemporary) DeleteFileA(temporary.c_str());
  // The lock stays taken: the default handler ends the process next.
  return FALSE;
}

}  // namespace

// The C runtime keeps descriptors 0 to 2 for the standard streams, open or not.
bool guardStandardDescriptors() {
  return true;
}

void installSignalCleanup() {
  SetConsoleCtrlHandler(removeTemporaryAndDie, TRUE);
}

void holdSignals() {
  EnterCriticalSection(&guard());
}

void releaseSignals() {
  LeaveCriticalSection(&guard());
}

void registerTemporary(const std::string& path) {
  temporary = path;
  haveTemporary = true;
}

void forgetTemporary() {
  haveTemporary = false;
}

}  // namespace korvane::platform
