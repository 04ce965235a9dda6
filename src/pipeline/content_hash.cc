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

}  // namespace

void ContentHash::mix(uint64_t word) {
  state_ = (state_ ^ word) * kMultiplier;
  state_ ^= state_ >> 32;
}

void ContentHash::add(const uint8_t* bytes, size_t size) {
  length_ += size;
  while (tailSize_ > 0 && tailSize_ < 8 && size > 0) {
    tail_[tailSize_++] = *bytes++;
    --size;
  }
  if (tailSize_ > 0 && tailSize_ < 8) return;
  if (tailSize_ == 8) {
    mix(platform::loadLittleEndian64(tail_));
    tailSize_ = 0;
  }
  for (; size >= 8; bytes += 8, size -= 8) mix(platform::loadLittleEndian64(bytes));
  std::memcpy(tail_, bytes, size);
  tailSize_ = size;
}

uint64_t ContentHash::value() const {
  ContentHash last = *this;
  uint8_t padded[8] = {};
  std::memcpy(padded, tail_, tailSize_);
  last.mix(platform::loadLittleEndian64(padded));
  last.mix(length_);
  return finalMix(last.state_);
}

platform::Done hashFileRange(const platform::Readable& file, uint64_t begin, uint64_t end,
                             ContentHash& hash) {
  uint8_t buffer[64 * 1024];
  for (uint64_t offset = begin; offset < end;) {
    const size_t want =
        static_cast<size_t>(end - offset < sizeof buffer ? end - offset : sizeof buffer);
    platform::Read got = platform::readAt(file, buffer, want, offset);
    if (!got) return std::move(got);
    if (got.bytes == 0) {
      // Shorter than it was: the system refused nothing, so there are no words to give.
      platform::Done ended;
      ended.failure = platform::Failure::kOther;
      return ended;
    }
    hash.add(buffer, got.bytes);
    offset += got.bytes;
  }
  return {};
}

}  // namespace korvane
