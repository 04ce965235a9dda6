#include <cstdio>

#include "platform/console.h"

namespace korvane::platform {

// A terminal shows the bytes it is given; their encoding is the user's locale's.
void useUtf8Console() {}

void restoreConsole() {}

void writeConsole(const char* text, size_t size) {
  fwrite(text, 1, size, stdout);
}

bool isSystemHelpOption(const std::string&) {
  return false;
}

}  // namespace korvane::platform
