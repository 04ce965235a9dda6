#ifndef KORVANE_RESAMPLE_ALIGNED_FLOATS_H_
#define KORVANE_RESAMPLE_ALIGNED_FLOATS_H_

#include <cstddef>
#include <new>
#include <vector>

namespace korvane {

// Allocates on cache-line boundaries: a filter table read a vector of sixteen floats at a
// time then never has a vector straddle two lines (malloc aligns to 16 bytes only, and every
// 64-byte load from such a table reads two lines).
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const CacheLineAllocator<U>&) const {
    return false;
  }
};

using AlignedFloats = std::vector<float, CacheLineAllocator<float>>;

}  // namespace korvane

#endif  // KORVANE_RESAMPLE_ALIGNED_FLOATS_H_
