// The hash that tells whether a recording still holds what was decoded: fed in pieces of any
// length, as the pipeline's reads cut it, it must give what one piece gives, and differ for
// other bytes.
#include "pipeline/content_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

uint64_t hashOf(const std::string& bytes, const std::vector<size_t>& cuts) {
  ContentHash hash;
  size_t at = 0;
  for (const size_t cut : cuts) {
    hash.add(reinterpret_cast<const uint8_t*>(bytes.data()) + at, cut - at);
    at = cut;
  }
  hash.add(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at);
  return hash.value();
}

TEST(ContentHash, IsTheSameHoweverTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37);
  const uint64_t whole = hashOf(bytes, {});
  // Empty pieces, pieces inside one word, across words, inside and across the lanes' stripes,
  // one byte at a time.
  const std::vector<std::vector<size_t>> cuts = {
      {0, 0, 0},    {3},          {3, 3, 5},
      {7, 8, 9},    {8, 16, 24},  {31, 32, 33},
      {5, 37, 100}, {64, 96, 97}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      {299}};
  for (const auto& cut : cuts) EXPECT_EQ(hashOf(bytes, cut), whole);
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(hashOf(bytes, everyByte), whole);
}

TEST(ContentHash, DiffersForOtherBytesOrLength) {
  const std::string bytes(77, 'a');
  const uint64_t whole = hashOf(bytes, {});
  std::string changed = bytes;
  changed[76] = 'b';
  EXPECT_NE(hashOf(changed, {}), whole);
  EXPECT_NE(hashOf(bytes + '\0', {}), whole);
  EXPECT_NE(hashOf(bytes.substr(0, 76), {}), whole);
  EXPECT_NE(hashOf("", {}), hashOf(std::string(1, '\0'), {}));
}

// Every byte of a stripe lands in one of the lanes, and the tail in a padded stripe: a change
// anywhere, and two lanes' words swapped, must show.
TEST(ContentHash, SeesAChangeAtEveryPlace) {
  std::string bytes;
  for (int i = 0; i < 2 * 32 + 13; ++i) bytes += static_cast<char>(i * 59 + 1);
  const uint64_t whole = hashOf(bytes, {});
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    EXPECT_NE(hashOf(changed, {}), whole) << "byte " << at;
  }
  std::string swapped = bytes;
  for (size_t i = 0; i < 8; ++i) std::swap(swapped[i], swapped[8 + i]);
  EXPECT_NE(hashOf(swapped, {}), whole);
}

}  // namespace
}  // namespace korvane
