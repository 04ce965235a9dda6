#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

namespace {

// 0 while nothing is to be given back.
volatile UINT previousCodePage = 0;
volatile bool lineOpen = false;
// Set by the last words: the run's thread, which the control handler's thread does not stop,
// prints nothing after them.
bool closed = false;

// Held by every write, so that the control handler's last words never land in the middle of
// the run's thread's write, nor a dot after them.
CRITICAL_SECTION& consoleLock() {
  static CRITICAL_SECTION section;
  static const bool initialized = (InitializeCriticalSection(&section), true);
  (void)initialized;
  return section;
}

// Standard output where it is a console, or nullptr where it is a file, a pipe or nothing.
HANDLE consoleOutput() {
  static const HANDLE console = [] {
    const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    DWORD mode = 0;
    return out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) ? out : nullptr;
  }();
  return console;
}

// The C runtime hands a console bytes, which the console reads in its code page (or, under
// Wine, the runtime widens them as Latin-1): "é" would show as "Ã©". Wide characters show as
// they are. Every text is spelt in UTF-8, names included.
void writeWide(HANDLE console, const char* text, size_t size) {
  wchar_t shortText[2048];
  std::wstring longText;
  wchar_t* wide = shortText;
  if (size > sizeof shortText / sizeof shortText[0]) {
    longText.resize(size);
    wide = longText.data();
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), wide, static_cast<int>(size));
  // Older consoles refuse one write of much more than this.
  constexpr int kPiece = 8192;
  for (int done = 0; done < length;) {
    int piece = length - done < kPiece ? length - done : kPiece;
    if (piece < length - done && IS_HIGH_SURROGATE(wide[done + piece - 1])) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(piece), &written, nullptr) ||
        written == 0) {
      return;
    }
    done += static_cast<int>(written);
  }
}

}  // namespace

// The C runtime keeps descriptors 0 to 2 for the standard streams, open or not.
bool guardStandardDescriptors() {
  return true;
}

namespace {

void writeUnlocked(const char* text, size_t size) {
  const HANDLE console = consoleOutput();
  if (console == nullptr) {
    fwrite(text, 1, size, stdout);
  } else {
    writeWide(console, text, size);
  }
  lineOpen = text[size - 1] != '\n';
}

}  // namespace

void writeConsole(const char* text, size_t size) {
  if (size == 0) return;
  EnterCriticalSection(&consoleLock());
  if (!closed) writeUnlocked(text, size);
  LeaveCriticalSection(&consoleLock());
}

void flushConsole() {
  fflush(stdout);
}

// Called on the console's control thread, where the C runtime may be used: its stream lock
// waits for the main thread's write, if any, to end.
void writeLastWords(const char* text, size_t size) {
  // Kept: the process ends next, and the run's thread writes nothing more.
  EnterCriticalSection(&consoleLock());
  closed = true;
  if (lineOpen) writeUnlocked("\n", 1);
  if (size > 0) writeUnlocked(text, size);
  fflush(stdout);
}

void useUtf8Console() {
  const UINT current = GetConsoleOutputCP();
  // No console (output to a file or a pipe), or UTF-8 already: nothing to change.
  if (current == 0 || current == CP_UTF8) return;
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  previousCodePage = current;
  atexit(restoreConsole);
}

bool consoleTakesUtf8() {
  return true;
}

void restoreConsole() {
  const UINT previous = previousCodePage;
  previousCodePage = 0;
  if (previous != 0) SetConsoleOutputCP(previous);
}

bool isSystemHelpOption(const std::string& argument) {
  return argument == "/?";
}

}  // namespace korvane::platform
