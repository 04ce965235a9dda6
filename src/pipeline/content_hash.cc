#include "pipeline/content_hash.h"

#include <cstring>
#include <utility>

#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace korvane {

namespace {

constexpr uint64_t kMultiplier = 0xBF58476D1CE4E5B9u;

uint64_t finalMix(uint64_t h) {
  h ^= h >> 31;
  h *= 0x94D049BB133111EBu;
  h ^= h >> 29;
  return h;
}

// One lane's step: the word is spread over the whole lane before the next one comes.
uint64_t mixed(uint64_t lane, uint64_t word) {
  lane = (lane ^ word) * kMultiplier;
  return lane ^ (lane >> 32);
}

}  // namespace

void ContentHash::stripe(const uint8_t* bytes) {
  for (size_t lane = 0; lane < kLanes; ++lane) {
    lanes_[lane] = mixed(lanes_[lane], platform::loadLittleEndian64(bytes + 8 * lane));
  }
}

void ContentHash::add(const uint8_t* bytes, size_t size) {
  length_ += size;
  if (tailSize_ > 0) {
    const size_t taken = size < kStripe - tailSize_ ? size : kStripe - tailSize_;
    std::memcpy(tail_ + tailSize_, bytes, taken);
    tailSize_ += taken;
    bytes += taken;
    size -= taken;
    if (tailSize_ < kStripe) return;
    stripe(tail_);
    tailSize_ = 0;
  }
  for (; size >= kStripe; bytes += kStripe, size -= kStripe) stripe(bytes);
  std::memcpy(tail_, bytes, size);
  tailSize_ = size;
}

uint64_t ContentHash::value() const {
  ContentHash last = *this;
  uint8_t padded[kStripe] = {};
  std::memcpy(padded, tail_, tailSize_);
  last.stripe(padded);
  // Folded in turn, so that lanes swapped with one another give another value.
  uint64_t h = length_;
  for (const uint64_t lane : last.lanes_) h = mixed(h, lane);
  return finalMix(h);
}

namespace {

// Hands `take` the bytes of `file` from `begin` to `end`, piece by piece, with their offset;
// `take` answers false where they are not as they should be.
template <typename Take>
platform::Done readRange(const platform::Readable& file, uint64_t begin, uint64_t end, Take take) {
  uint8_t buffer[64 * 1024];
  for (uint64_t offset = begin; offset < end;) {
    const size_t want =
        static_cast<size_t>(end - offset < sizeof buffer ? end - offset : sizeof buffer);
    platform::Read got = platform::readAt(file, buffer, want, offset);
    if (!got) return std::move(got);
    if (got.bytes == 0 || !take(buffer, got.bytes, offset)) {
      // Shorter than it was, or other bytes: the system refused nothing, so there are no words
      // to give.
      platform::Done ended;
      ended.failure = platform::Failure::kOther;
      return ended;
    }
    offset += got.bytes;
  }
  return {};
}

}  // namespace

platform::Done hashFileRange(const platform::Readable& file, uint64_t begin, uint64_t end,
                             ContentHash& hash) {
  return readRange(file, begin, end, [&hash](const uint8_t* bytes, size_t size, uint64_t) {
    hash.add(bytes, size);
    return true;
  });
}

platform::Done compareFileRange(const platform::Readable& file, uint64_t begin, uint64_t end,
                                const uint8_t* expected) {
  return readRange(file, begin, end,
                   [expected, begin](const uint8_t* bytes, size_t size, uint64_t offset) {
                     return std::memcmp(bytes, expected + (offset - begin), size) == 0;
                   });
}

}  // namespace korvane
