#ifndef KORVANE_PLATFORM_CONSOLE_H_
#define KORVANE_PLATFORM_CONSOLE_H_

namespace korvane::platform {

// Makes the console show the UTF-8 names the program prints (Windows: its output code page),
// until restoreConsole() or the end of the process, however it ends, gives back what it was.
void useUtf8Console();
void restoreConsole();

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_CONSOLE_H_
