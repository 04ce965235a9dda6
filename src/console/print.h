#ifndef KORVANE_CONSOLE_PRINT_H_
#define KORVANE_CONSOLE_PRINT_H_

#include <cstddef>
#include <string>

namespace korvane {

// Every text Korvane prints goes through these two, so that the platform can hand a console its
// names in the form the console shows whatever its code page (Windows: UTF-16), and a file or a
// pipe the bytes as they are.
// `format` is one of the texts, with printf's arguments (%s, %u and PRIu64 only). Control
// characters in a %s argument, a name, are shown escaped ("\n", "\x1b"), so that no name can
// forge a line of the console.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printText(const char* text, size_t size);
// The text print() would print.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A job of a run that takes several folders at once: from here on, what this thread prints is
// gathered, and each printGathered() hands it to the console whole, so that no two jobs' lines
// ever interleave. Without gathering, printGathered() only flushes the console.
void gatherConsole(bool gather);
void printGathered();

}  // namespace korvane

#endif  // KORVANE_CONSOLE_PRINT_H_
