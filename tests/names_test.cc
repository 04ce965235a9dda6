// Names as the file system compares them, and names the system would change before acting.
#include "platform/names.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include "platform/directory.h"
#endif

namespace korvane {
namespace {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(Names, LetterCaseCountsWhereTheFileSystemCountsIt) {
  EXPECT_TRUE(platform::sameName("a.pcm", "a.pcm"));
  EXPECT_FALSE(platform::sameName("a.pcm", "a.pcm.tmp"));
  EXPECT_EQ(platform::sameName("A.pcm", "A.PCM"), kWindows);
  EXPECT_EQ(platform::sameName("b.voc", "b.VOC"), kWindows);
  // Beyond ASCII too: "É.voc" and "é.voc".
  EXPECT_EQ(platform::sameName("\xc3\x89.voc", "\xc3\xa9.voc"), kWindows);
}

// Windows drops a trailing dot or space: "a.wav." would open "a.wav", another file.
TEST(Names, TrailingDotsAndSpacesAreAlteredOnWindowsOnly) {
  for (const char* name : {"a.wav.", "a.wav ", "a.wav. ."}) {
    EXPECT_EQ(platform::nameIsAltered(name), kWindows) << name;
  }
  for (const char* name : {"a.wav", ".a.wav", "a .wav"}) {
    EXPECT_FALSE(platform::nameIsAltered(name)) << name;
  }
}

#if defined(_WIN32)
// Wine makes neither links nor placeholders, so the rule is tested on the attributes and tags
// that the search gives.
TEST(Names, OfTheReparsePointsOnlyLinksAndMountPointsArePassedOver) {
  const DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  EXPECT_TRUE(platform::passedOver(reparse, IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(platform::passedOver(reparse, IO_REPARSE_TAG_MOUNT_POINT));
  EXPECT_FALSE(platform::passedOver(reparse, IO_REPARSE_TAG_CLOUD_6));  // OneDrive
  EXPECT_FALSE(platform::passedOver(reparse, IO_REPARSE_TAG_DEDUP));
  EXPECT_FALSE(platform::passedOver(FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(platform::passedOver(FILE_ATTRIBUTE_HIDDEN, 0));
  EXPECT_TRUE(platform::passedOver(FILE_ATTRIBUTE_SYSTEM, 0));
  EXPECT_TRUE(platform::passedOver(FILE_ATTRIBUTE_DIRECTORY, 0));
}
#endif

}  // namespace
}  // namespace korvane
