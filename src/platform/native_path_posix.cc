/*
 * Turns every '\' in a path into '/', so "rec\a.wav" becomes "rec/a.wav".
 */
#include "platform/native_path.h"

namespace korvane::platform {

std::string nativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace korvane::platform
