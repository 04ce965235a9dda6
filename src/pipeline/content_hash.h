#ifndef KORVANE_PIPELINE_CONTENT_HASH_H_
#define KORVANE_PIPELINE_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

namespace korvane {

// A hash of a run of bytes, fed in pieces of any length: the same bytes give the same value
// however they are cut. Four independent lanes take a 32-byte stripe a step, so that their
// multiplies overlap instead of waiting on one another (one serial chain ran at a third of the
// speed); no protection against an adversary, which it needs none of: it tells whether a
// recording still holds the bytes that were decoded, and nobody gains by forging that.
class ContentHash {
 public:
  static constexpr size_t kLanes = 4;
  static constexpr size_t kStripe = kLanes * 8;

  void add(const uint8_t* bytes, size_t size);
  uint64_t value() const;

 private:
  void stripe(const uint8_t* bytes);

  uint64_t lanes_[kLanes] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                             0x27D4EB2F165667C5u};
  uint64_t length_ = 0;
  uint8_t tail_[kStripe] = {};
  size_t tailSize_ = 0;
};

// Adds the bytes of the open `file` from `begin` to `end` to `hash`, or says why they cannot
// all be read.
platform::Done hashFileRange(const platform::Readable& file, uint64_t begin, uint64_t end,
                             ContentHash& hash);

// Done when the bytes of the open `file` from `begin` to `end` are those at `expected`; a
// refusal with the system's words where they cannot all be read, with none where they differ.
platform::Done compareFileRange(const platform::Readable& file, uint64_t begin, uint64_t end,
                                const uint8_t* expected);

}  // namespace korvane

#endif  // KORVANE_PIPELINE_CONTENT_HASH_H_
