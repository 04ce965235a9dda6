#ifndef KORVANE_PLATFORM_COMMAND_LINE_H_
#define KORVANE_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace korvane::platform {

// The program's arguments, the program's own name first, each spelt in UTF-8 as every name in
// Korvane is. On Windows they are taken from the wide-character command line, not from the
// `argv` that the C runtime spelt in the ANSI code page.
std::vector<std::string> commandLine(int argc, char** argv);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_COMMAND_LINE_H_
