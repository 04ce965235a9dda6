// A conversion reads its recording's start once and answers its later reads from there: only a
// range that lies wholly within those bytes may come from memory, every other from the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_io.h"
#include "test_support.h"

namespace korvane {
namespace {

struct ReadRow {
  uint64_t offset;
  size_t length;
  std::string expected;  // 'm' from memory, 'f' from the file
};

TEST(Readable, OnlyARangeWithinTheBytesReadIsAnsweredFromThem) {
  ScratchDir dir;
  writeFile(dir / "a.wav", "ffffffffff");
  platform::Folder folder;
  ASSERT_EQ(platform::openFolder(dir.path() + "/", folder), platform::FolderStatus::kOpened);
  const platform::Opened opened = platform::openInput(folder, "a.wav");
  ASSERT_TRUE(opened.file.valid());
  // Bytes that differ from the file's, so that each answer tells where it came from.
  const std::string held = "mmmm";
  const platform::Readable file(opened.file.get(), reinterpret_cast<const uint8_t*>(held.data()),
                                held.size());
  const std::vector<ReadRow> rows = {
      {0, 4, "mmmm"}, {1, 3, "mmm"},   {3, 1, "m"},  {0, 0, ""},   {4, 0, ""},
      {3, 2, "ff"},   {0, 5, "fffff"}, {4, 2, "ff"}, {8, 4, "ff"}, {12, 1, ""},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.offset) + " + " + std::to_string(row.length));
    std::string got(row.length, '?');
    const platform::Read read = platform::readAt(file, got.data(), row.length, row.offset);
    ASSERT_TRUE(read);
    EXPECT_EQ(got.substr(0, read.bytes), row.expected);
  }
  // A descriptor alone is always read from the file.
  std::string got(4, '?');
  EXPECT_EQ(platform::readAt(platform::Readable(opened.file.get()), got.data(), 4, 0).bytes, 4u);
  EXPECT_EQ(got, "ffff");
}

}  // namespace
}  // namespace korvane
