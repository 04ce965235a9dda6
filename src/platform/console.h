#ifndef KORVANE_PLATFORM_CONSOLE_H_
#define KORVANE_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>

namespace korvane::platform {

// Opens any of standard input, output and error that is closed on the null device, so that
// no file the run opens can take their numbers and receive the console text. False when one is
// closed and the null device cannot be opened: then the run must open no file at all.
bool guardStandardDescriptors();

// Windows: sets the console's output code page to UTF-8 while the program runs, so that any
// bytes that still reach the console read as UTF-8; restoreConsole() or the end of the process,
// however it ends, gives back what it was.
void useUtf8Console();
void restoreConsole();

// Whether what reaches standard output is read as UTF-8: the user's locale's character set on
// Linux (a C or Latin-1 locale reads every byte alone, and 0x9B there is a terminal's CSI),
// always on Windows, where the console is given wide characters and a file UTF-8.
bool consoleTakesUtf8();

// Writes `size` bytes of text to standard output. Where that is a console that takes wide
// characters (Windows), the text is given to it as such, so that every name shows as it is
// spelt, whatever the console's code page and whatever the C runtime does with bytes.
void writeConsole(const char* text, size_t size);
// Hands what writeConsole() still holds to standard output.
void flushConsole();
// A signal's or Ctrl-C's last words before the run ends: what the console still holds, the end
// of a line left open (a line of dots), then `text`. Safe in a signal handler (Linux), and never
// waits long on a console that nobody reads.
void writeLastWords(const char* text, size_t size);

// Whether `argument` is the system's own way of asking a console program for help ("/?" on
// Windows; none elsewhere, where "/?" is a pattern like any other).
bool isSystemHelpOption(const std::string& argument);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_CONSOLE_H_
