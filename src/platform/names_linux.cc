#include "platform/names.h"

namespace korvane::platform {

bool sameName(const std::string& a, const std::string& b) {
  return a == b;
}

bool nameIsAltered(const std::string&) {
  return false;
}

bool isBareName(const std::string& name) {
  // A '\\' is a name's own character here, but no match holds one.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace korvane::platform
