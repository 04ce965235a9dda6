#include "console/print.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace korvane {

namespace {

// Every %s is a name (or the system's words), and a name may hold any byte but '/': a newline or
// a terminal's escape sequence in it would forge console lines ("... OK."). Control characters
// are shown as C writes them; every other byte, UTF-8 included, as it is.
void appendShown(std::string& out, const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    const unsigned char c = *p;
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
}

// The conversions the texts use: %s, %u, and a 64-bit unsigned however the C library spells it
// (%lu, %llu, %I64u).
std::string format(const char* text, va_list arguments) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    int longs = 0;
    for (;; ++p) {
      if (*p == 'l') {
        ++longs;
      } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        longs = 2;
        p += 2;
      } else {
        break;
      }
    }
    char number[24];
    switch (*p) {
      case 's':
        appendShown(out, va_arg(arguments, const char*));
        break;
      case 'u':
        if (longs == 0) {
          std::snprintf(number, sizeof number, "%u", va_arg(arguments, unsigned));
        } else if (longs == 1) {
          std::snprintf(number, sizeof number, "%lu", va_arg(arguments, unsigned long));
        } else {
          std::snprintf(number, sizeof number, "%" PRIu64,
                        static_cast<uint64_t>(va_arg(arguments, unsigned long long)));
        }
        out += number;
        break;
      case '%':
        out += '%';
        break;
      default:
        // No text uses another; a stray one is shown rather than guessed at.
        out += '%';
        if (*p == 0) return out;
        out += *p;
    }
  }
  return out;
}

}  // namespace

void print(const char* text, ...) {
  va_list arguments;
  va_start(arguments, text);
  const std::string line = format(text, arguments);
  va_end(arguments);
  platform::writeConsole(line.data(), line.size());
}

void printText(const char* text, size_t size) {
  platform::writeConsole(text, size);
}

}  // namespace korvane
