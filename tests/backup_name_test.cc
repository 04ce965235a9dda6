/*
 * Checks backupName() against a table of paths: the last three characters of the name after the
 * last '/' or '\' become "voc", whatever they were ("a.WAV" gives "a.voc", "noext" gives "novoc"),
 * and a name shorter than three characters keeps its whole self and gets ".voc" appended ("ab"
 * gives "ab.voc").
 */
#include <gtest/gtest.h>

#include "in_place/names.h"

namespace korvane {
namespace {

struct BackupRow {
  std::string path;
  std::string backup;
};

// Lets a failing row be named in the test output by its input path alone.
void PrintTo(const BackupRow& row, std::ostream* os) {
  *os << '"' << row.path << '"';
}

class BackupName : public testing::TestWithParam<BackupRow> {};

TEST_P(BackupName, ReplacesTheLastThreeCharactersOfTheName) {
  EXPECT_EQ(backupName(GetParam().path), GetParam().backup);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BackupName,
    testing::Values(BackupRow{"a.wav", "a.voc"}, BackupRow{"sub\\a.wav", "sub\\a.voc"},
                    BackupRow{"sub/a.wav", "sub/a.voc"}, BackupRow{"a.WAV", "a.voc"},
                    BackupRow{"a.wave", "a.wvoc"}, BackupRow{"noext", "novoc"},
                    BackupRow{"abc", "voc"}, BackupRow{"ab", "ab.voc"},
                    BackupRow{"sub/ab", "sub/ab.voc"}, BackupRow{"dir.wav/x", "dir.wav/x.voc"},
                    BackupRow{"d\\ab", "d\\ab.voc"}, BackupRow{"a.voc", "a.voc"}));

// A 905-character path: only its last three characters change.
TEST(BackupName, WorksForPathsOfAnyLength) {
  const std::string path = std::string(600, 'd') + "/" + std::string(300, 'n') + ".wav";
  EXPECT_EQ(backupName(path), path.substr(0, path.size() - 3) + "voc");
}

}  // namespace
}  // namespace korvane
