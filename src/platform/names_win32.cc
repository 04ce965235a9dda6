#include <windows.h>

#include <vector>

#include "platform/names.h"
#include "platform/wide_win32.h"

namespace korvane::platform {

bool sameName(const std::string& a, const std::string& b) {
  const std::wstring wa = widen(a);
  const std::wstring wb = widen(b);
  // NTFS compares names by their upper-case form, letter by letter, as this does.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

bool nameIsAltered(const std::string& name) {
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

bool isBareName(const std::string& name) {
  // A ':' names a drive or a file's alternate stream.
  return !name.empty() && name != "." && name != ".." && !nameIsAltered(name) &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace korvane::platform
