#include "platform/names.h"

namespace korvane::platform {

bool sameName(const std::string& a, const std::string& b) {
  return a == b;
}

bool nameIsAltered(const std::string&) {
  return false;
}

}  // namespace korvane::platform
