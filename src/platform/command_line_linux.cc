#include "platform/command_line.h"

namespace korvane::platform {

// Linux hands over a name's bytes as they are.
std::vector<std::string> commandLine(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace korvane::platform
