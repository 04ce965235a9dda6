#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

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

bool consoleTakesUtf8() {
  // Asked of the user's locale once, and the C locale put back: nothing else Korvane does
  // depends on the locale.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

namespace {

// The console's text is held here, not in stdio's buffer, so that a signal handler can still hand
// it over: a handler may call write() but nothing of stdio. The handler reads `pendingSize` only,
// which grows after the bytes are in.
char pending[8192];
volatile sig_atomic_t pendingSize = 0;
volatile sig_atomic_t flushing = 0;
volatile sig_atomic_t lineOpen = 0;

// Writes all of it unless the console fails; `patient` false gives up, and says so, as soon as
// a console nobody reads stays full for a second.
bool writeOut(const char* text, size_t size, bool patient) {
  while (size > 0) {
    if (!patient) {
      pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&out, 1, 1000) != 1 || (out.revents & POLLOUT) == 0) return false;
    }
    // A pipe with room takes a page without blocking.
    const size_t piece = patient || size < 4096 ? size : 4096;
    const ssize_t written = write(STDOUT_FILENO, text, piece);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

void writeConsole(const char* text, size_t size) {
  if (size == 0) return;
  if (static_cast<size_t>(pendingSize) + size > sizeof pending) flushConsole();
  if (size > sizeof pending) {
    writeOut(text, size, true);
  } else {
    std::memcpy(pending + pendingSize, text, size);
    pendingSize = static_cast<sig_atomic_t>(pendingSize + size);
  }
  lineOpen = text[size - 1] != '\n';
}

void flushConsole() {
  flushing = 1;
  writeOut(pending, static_cast<size_t>(pendingSize), true);
  pendingSize = 0;
  flushing = 0;
}

void writeLastWords(const char* text, size_t size) {
  // Interrupted inside a flush, part of it may be out already: it is not written twice.
  const bool out = (flushing != 0 || writeOut(pending, static_cast<size_t>(pendingSize), false)) &&
                   (lineOpen == 0 || writeOut("\n", 1, false));
  if (out) writeOut(text, size, false);
}

bool isSystemHelpOption(const std::string&) {
  return false;
}

}  // namespace korvane::platform
