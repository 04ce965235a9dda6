#include <windows.h>
// After windows.h, whose definitions it needs.
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

std::vector<std::string> commandLine(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Without it (out of memory), the runtime's spelling is all there is.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace korvane::platform
