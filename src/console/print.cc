#include "console/print.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace korvane {

namespace {

void appendEscaped(std::string& out, unsigned char c) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
  out += escaped;
}

// The length of the well-formed UTF-8 character at `p`, or 0.
size_t utf8Length(const unsigned char* p) {
  const unsigned char c = p[0];
  size_t length = 0;
  unsigned lowest = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  unsigned code = c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Every %s is a name (or the system's words), and a name may hold any byte but '/': a newline or
// a terminal's escape sequence in it would forge console lines ("... OK."). Control characters
// are shown as C writes them, and so are the C1 controls, whether a lone byte (0x9B is CSI to a
// terminal in a C locale) or a character (U+0085), and U+2028 and U+2029, which end lines for
// readers that honour them: each of their bytes as \xNN, as is every byte that is not part of
// a well-formed UTF-8 character. Every other character is shown as it is, where the console
// reads UTF-8; elsewhere every byte from 0x80 up is shown as \xNN.
void appendShown(std::string& out, const char* name) {
  static const bool utf8 = platform::consoleTakesUtf8();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0;) {
    const unsigned char c = *p;
    if (c >= 0x80 && !utf8) {
      // A console that reads each byte alone would take a UTF-8 character's 0x9B for CSI.
      appendEscaped(out, c);
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = utf8Length(p);
      if (length == 0) {
        // A byte outside a whole character (a Latin-1 name) would make the whole log invalid
        // UTF-8, which grep then calls binary.
        appendEscaped(out, c);
        ++p;
        continue;
      }
      const bool hidden = (p[0] == 0xC2 && p[1] < 0xA0) ||
                          (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9));
      for (size_t i = 0; i < length; ++i) {
        if (hidden) {
          appendEscaped(out, p[i]);
        } else {
          out += static_cast<char>(p[i]);
        }
      }
      p += length;
      continue;
    }
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      appendEscaped(out, c);
    }
    ++p;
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

thread_local bool gathering = false;
thread_local std::string gathered;
// The console's one writer at a time, while jobs run.
std::mutex console;

void write(const char* text, size_t size) {
  if (gathering) {
    gathered.append(text, size);
  } else {
    platform::writeConsole(text, size);
  }
}

}  // namespace

void print(const char* text, ...) {
  va_list arguments;
  va_start(arguments, text);
  const std::string line = format(text, arguments);
  va_end(arguments);
  write(line.data(), line.size());
}

void gatherConsole(bool gather) {
  gathering = gather;
}

void printGathered() {
  if (!gathering) {
    platform::flushConsole();
    return;
  }
  if (gathered.empty()) return;
  const std::lock_guard<std::mutex> whole(console);
  platform::writeConsole(gathered.data(), gathered.size());
  platform::flushConsole();
  gathered.clear();
}

std::string formatted(const char* text, ...) {
  va_list arguments;
  va_start(arguments, text);
  std::string line = format(text, arguments);
  va_end(arguments);
  return line;
}

void printText(const char* text, size_t size) {
  write(text, size);
}

}  // namespace korvane
