#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/wide_win32.h"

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

// Plain storage, one a job, read by the handler: a path longer than the system takes is never
// created.
struct Slot {
  wchar_t temporary[32768];
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool haveTemporary = false;
  char noticeWhileTemporary[1024];
  char noticeOtherwise[1024];
};
Slot slots[kMostJobs];
thread_local int ownSlot = 0;

// Only what the run made: a name that has come to name another file is left alone.
bool stillNamesTemporary(const Slot& slot) {
  const HANDLE named = CreateFileW(
      slot.temporary, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  const bool same = GetFileInformationByHandle(named, &a) &&
                    GetFileInformationByHandle(slot.handle, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

BOOL WINAPI removeTemporaryAndDie(DWORD) {
  // Taken once no job is in the middle of a held step; every job's temporary goes.
  EnterCriticalSection(&guard());
  bool anyTemporary = false;
  for (const Slot& slot : slots) {
    if (!slot.haveTemporary) continue;
    anyTemporary = true;
    if (stillNamesTemporary(slot)) DeleteFileW(slot.temporary);
  }
  for (const Slot& slot : slots) {
    if (slot.haveTemporary) {
      writeLastWords(slot.noticeWhileTemporary, strlen(slot.noticeWhileTemporary));
    }
  }
  if (!anyTemporary) writeLastWords(slots[0].noticeOtherwise, strlen(slots[0].noticeOtherwise));
  restoreConsole();
  // The lock stays taken: the default handler ends the process next.
  return FALSE;
}

}  // namespace

void installSignalCleanup() {
  SetConsoleCtrlHandler(removeTemporaryAndDie, TRUE);
}

void holdSignals() {
  EnterCriticalSection(&guard());
}

void releaseSignals() {
  LeaveCriticalSection(&guard());
}

// The console's handler runs on a thread of its own, never on a worker.
void maskSignals() {}
void unmaskSignals() {}

void setInterruptNotice(const std::string& whileTemporary, const std::string& otherwise) {
  holdSignals();
  Slot& slot = slots[ownSlot];
  for (auto [text, into] : {std::pair{&whileTemporary, slot.noticeWhileTemporary},
                            std::pair{&otherwise, slot.noticeOtherwise}}) {
    const size_t size =
        text->size() < sizeof slot.noticeOtherwise ? text->size() : sizeof slot.noticeOtherwise - 1;
    memcpy(into, text->data(), size);
    into[size] = '\0';
  }
  releaseSignals();
}

void registerTemporary(const Folder& folder, const std::string& name, int fd) {
  Slot& slot = slots[ownSlot];
  const std::wstring path = widen(folder.prefix + name);
  if (path.size() >= sizeof slot.temporary / sizeof slot.temporary[0]) return;
  memcpy(slot.temporary, path.c_str(), (path.size() + 1) * sizeof slot.temporary[0]);
  slot.handle = handleOf(fd);
  slot.haveTemporary = true;
}

void forgetTemporary() {
  slots[ownSlot].haveTemporary = false;
}

void becomeJob(int slot) {
  ownSlot = slot > 0 && slot < kMostJobs ? slot : 0;
}

}  // namespace korvane::platform
