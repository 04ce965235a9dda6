#ifndef KORVANE_PLATFORM_BYTE_ORDER_H_
#define KORVANE_PLATFORM_BYTE_ORDER_H_

#include <cstdint>
#include <cstring>

namespace korvane::platform {

// The little-endian 64-bit word at `p`, as one load on the hosts that are little-endian.
inline uint64_t loadLittleEndian64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_BYTE_ORDER_H_
