/*
 * Maps tool paths to Linux paths by turning every '\' into '/'. It joins drive and directory only
 * when a directory is given, and offers '/' as the separator.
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

std::string searchPrefix(const std::string& drive, const std::string& directory) {
  // With an empty directory the drive text is dropped, so drive "C:" with directory "" gives "".
  return directory.empty() ? "" : drive + directory;
}

char preferredSeparator() {
  return '/';
}

}  // namespace korvane::platform
