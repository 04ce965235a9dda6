#ifndef KORVANE_PIPELINE_CONTENT_HASH_H_
#define KORVANE_PIPELINE_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

namespace korvane {

// A hash of a run of bytes, fed in pieces of any length: the same bytes give the same value
// however they are cut. Eight bytes a step, at memory speed; no protection against an adversary,
// which it needs none of: it tells whether a recording still holds the bytes that were decoded,
// and nobody gains by forging that.
class ContentHash {
 public:
  void add(const uint8_t* bytes, size_t size);
  uint64_t value() const;

 private:
  void mix(uint64_t word);

  uint64_t state_ = 0x9E3779B97F4A7C15u;
  uint64_t length_ = 0;
  uint8_t tail_[8] = {};
  size_t tailSize_ = 0;
};

// Adds the bytes of the open `file` from `begin` to `end` to `hash`, or says why they cannot
// all be read.
platform::Done hashFileRange(const platform::Readable& file, uint64_t begin, uint64_t end,
                             ContentHash& hash);

}  // namespace korvane

#endif  // KORVANE_PIPELINE_CONTENT_HASH_H_
