#ifndef KORVANE_PLATFORM_WIDE_WIN32_H_
#define KORVANE_PLATFORM_WIDE_WIN32_H_

#include <windows.h>

#include <string>

namespace korvane::platform {

// Korvane spells every name in UTF-8; Windows spells them in UTF-16. Every name crosses here,
// to and from the wide-character calls, so that no code page (the ANSI one ignores the
// manifest before Windows 10 1903, and turns what it cannot spell into '?', a wildcard) ever
// touches one.
// An open file is its HANDLE, carried above the platform layer in an int: Windows keeps the
// handles of 64-bit programs within 32 bits, so that 32-bit programs can share them, and a
// HANDLE survives the trip (sign-extended back). No C runtime descriptor stands between.
inline HANDLE handleOf(int file) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
}
inline int fileOf(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

inline std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

inline std::string narrow(const wchar_t* wide, int length) {
  if (length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
}

inline std::string narrow(const wchar_t* wide) {
  return narrow(wide, static_cast<int>(wcslen(wide)));
}

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_WIDE_WIN32_H_
