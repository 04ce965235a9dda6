#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"

namespace korvane::platform {

bool guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) return false;
    if (opened != fd) close(opened);
  }
  return true;
}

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
