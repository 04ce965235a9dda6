#include "console/print.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace korvane {

void print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  // Nearly every text fits here; one that names long paths is formatted again at its length.
  char line[1024];
  const int size = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (size >= 0 && static_cast<size_t>(size) < sizeof line) {
    platform::writeConsole(line, static_cast<size_t>(size));
  } else if (size >= 0) {
    std::string longer(static_cast<size_t>(size) + 1, '\0');
    vsnprintf(longer.data(), longer.size(), format, again);
    platform::writeConsole(longer.data(), static_cast<size_t>(size));
  }
  va_end(again);
}

void printText(const char* text, size_t size) {
  platform::writeConsole(text, size);
}

}  // namespace korvane
