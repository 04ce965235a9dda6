/*
 * Leaves paths as given and always puts the drive before the directory. It offers '\' as the
 * separator.
 */
#include "platform/native_path.h"

namespace korvane::platform {

// Windows takes '/' and '\' alike.
std::string nativePath(const std::string& path) {
  return path;
}

std::string searchPrefix(const std::string& drive, const std::string& directory) {
  return drive + directory;
}

char preferredSeparator() {
  return '\\';
}

}  // namespace korvane::platform
