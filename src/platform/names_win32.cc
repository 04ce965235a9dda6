#include <windows.h>

#include <vector>

#include "platform/names.h"

namespace korvane::platform {

namespace {

std::wstring wide(const std::string& name) {
  const int length =
      MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), result.data(), length);
  return result;
}

}  // namespace

bool sameName(const std::string& a, const std::string& b) {
  const std::wstring wa = wide(a);
  const std::wstring wb = wide(b);
  // NTFS compares names by their upper-case form, letter by letter, as this does.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

bool nameIsAltered(const std::string& name) {
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

}  // namespace korvane::platform
