#include <windows.h>

#include <cstdlib>

#include "platform/console.h"

namespace korvane::platform {

namespace {

// 0 while nothing is to be given back.
volatile UINT previousCodePage = 0;

}  // namespace

void useUtf8Console() {
  const UINT current = GetConsoleOutputCP();
  // No console (output to a file or a pipe), or UTF-8 already: nothing to change.
  if (current == 0 || current == CP_UTF8) return;
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  previousCodePage = current;
  atexit(restoreConsole);
}

void restoreConsole() {
  const UINT previous = previousCodePage;
  previousCodePage = 0;
  if (previous != 0) SetConsoleOutputCP(previous);
}

}  // namespace korvane::platform
