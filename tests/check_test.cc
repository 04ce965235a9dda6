// --check: whether each result is still, byte for byte, the conversion of its backup, as it is
// after a power cut or a copy; the folder stays exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace korvane {
namespace {

using Files = std::map<std::string, std::string>;

// One folder checked with --check: the files it holds, the arguments after --strict, and what the
// run must print and return.
struct CheckRow {
  std::string what;
  Files folder;
  std::vector<std::string> args;
  std::string console;  // after the banner, before the summary
  std::string summary;
  int exitStatus;  // with --strict
};

// Names a failing row in the test output by its `what` alone.
void PrintTo(const CheckRow& row, std::ostream* os) {
  *os << row.what;
}

std::vector<CheckRow> checkRows() {
  const std::string mono = readFixture("sox_short.wav");
  const std::string monoResult = expectedOutput("sox_short");
  const std::string stereo = readFixture("ffmpeg_44k_stereo.wav");
  const std::string stereoResult = expectedOutput("ffmpeg_44k_stereo");
  // Toggles the lowest bit of one byte, so the copy keeps its length but differs there. Offset 25
  // lies inside the 46-byte PCM header. Offsets size-3 and size-10 lie among the last bytes of the
  // result or the backup.
  const auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  // Text that is no wave file. It is used both as a recording and as a backup.
  const std::string notes = "my own notes, not a recording\n";
  // The one line every differing pair prints, ending in a bell. Each such row also expects exit
  // status 1 under --strict.
  const std::string differs =
      "'a.wav' differs from the conversion of 'a.voc': one of them changed since the "
      "conversion.\a\n";
  // The results that are not converted count apart from matches and differences, and leave the
  // exit status at 0. Giving --check with -n is refused before any file is looked at: usage, an
  // empty summary and status 2.
  return {
      {"ExactResultsMatch",
       {{"a.wav", monoResult}, {"a.voc", mono}, {"s.wav", stereoResult}, {"s.voc", stereo}},
       {"--check", "*.wav"},
       "'a.wav' is the exact conversion of 'a.voc'.\n"
       "'s.wav' is the exact conversion of 's.voc'.\n",
       "2 match their backups, 0 differ, 0 not converted.\n",
       0},
      // What a power cut leaves of a result written just before it: nothing, or its start.
      {"EmptyResultDiffers",
       {{"a.wav", ""}, {"a.voc", mono}},
       {"--check", "a.wav"},
       differs,
       "0 match their backups, 1 differ, 0 not converted.\n",
       1},
      {"ResultCutShortDiffers",
       {{"a.wav", monoResult.substr(0, monoResult.size() / 2)}, {"a.voc", mono}},
       {"--check", "a.wav"},
       differs,
       "0 match their backups, 1 differ, 0 not converted.\n",
       1},
      {"ResultLongerDiffers",
       {{"a.wav", monoResult + "ID3"}, {"a.voc", mono}},
       {"--check", "a.wav"},
       differs,
       "0 match their backups, 1 differ, 0 not converted.\n",
       1},
      {"OneSampleChangedDiffers",
       {{"a.wav", flipped(monoResult, monoResult.size() - 3)}, {"a.voc", mono}},
       {"--check", "a.wav"},
       differs,
       "0 match their backups, 1 differ, 0 not converted.\n",
       1},
      {"HeaderChangedDiffers",
       {{"a.wav", flipped(monoResult, 25)}, {"a.voc", mono}},
       {"--check", "a.wav"},
       differs,
       "0 match their backups, 1 differ, 0 not converted.\n",
       1},
      {"BackupChangedDiffers",
       {{"a.wav", monoResult}, {"a.voc", flipped(mono, mono.size() - 10)}},
       {"--check", "a.wav"},
       differs,
       "0 match their backups, 1 differ, 0 not converted.\n",
       1},
      {"OthersAreNotConverted",
       {{"m.wav", mono},
        {"n.wav", monoResult},
        {"memo.wav", monoResult},
        {"memo.voc", notes},
        {"notes.wav", notes}},
       {"--check", "*.wav"},
       "'m.wav' is MS ADPCM: it is not converted yet.\n"
       "'memo.wav' is not checked: its backup 'memo.voc' is no MS ADPCM recording.\n"
       "'n.wav' has no backup 'n.voc' to check it against.\n"
       "'notes.wav' is no wave file.\n",
       "0 match their backups, 0 differ, 4 not converted.\n",
       0},
      {"ModesExcludeEachOther",
       {{"a.wav", mono}},
       {"--check", "-n", "a.wav"},
       "'-n' cannot be given with another of --check, --dry-run and --undo.\n\aUsage: Korvane "
       "filename\n\tOutput 16bit 8000Hz linear PCM wave-file\nExample: Korvane *.wav\n",
       "",
       2},
  };
}

class Check : public testing::TestWithParam<CheckRow> {};

// Every row runs with --strict first, so a difference shows in the exit status.
TEST_P(Check, SaysWhatEachResultIsAndChangesNothing) {
  const CheckRow& row = GetParam();
  ScratchDir dir;
  for (const auto& [name, bytes] : row.folder) writeFile(dir / name, bytes);
  // Only the first file of the map, the alphabetically first name, has its time compared.
  const auto modified = std::filesystem::last_write_time(dir / row.folder.begin()->first);
  std::vector<std::string> args = {"--strict"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const RunResult run = runKorvane(dir.path(), args);
  EXPECT_EQ(run.output, kBanner + row.console);
  EXPECT_EQ(run.summary, row.summary);
  EXPECT_EQ(run.exitStatus, row.exitStatus);
  // Compared whole: the check may add, remove or change no file in the folder.
  EXPECT_EQ(dir.files(), row.folder);
  EXPECT_EQ(std::filesystem::last_write_time(dir / row.folder.begin()->first), modified);
}

// Each row's `what` becomes its test name, so it must hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Results, Check, testing::ValuesIn(checkRows()),
                         [](const auto& info) { return info.param.what; });

TEST(Check, WhatARunConvertsMatchesItsBackup) {
  // Every fixture, as this build converts it: mono and stereo, 8 to 48 kHz, odd block sizes.
  ScratchDir dir;
  // Counts the ffmpeg fixtures copied. The summary below must count exactly that many matches.
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KORVANE_TEST_DATA)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".wav" &&
        name.rfind("ffmpeg_", 0) == 0) {
      writeFile(dir / name, readFile(entry.path().string()));
      ++count;
    }
  }
  // A missing or emptied fixture folder then fails here rather than passing with nothing to check.
  ASSERT_GT(count, 3u);
  // The conversion must succeed whole before its results can be checked against the backups it
  // left.
  ASSERT_EQ(runKorvane(dir.path(), {"--strict", "*.wav"}).exitStatus, 0);
  const RunResult check = runKorvane(dir.path(), {"--check", "--strict", "*.wav"});
  // On a mismatch, the check's console output is printed to show which file differed.
  EXPECT_EQ(check.summary,
            std::to_string(count) + " match their backups, 0 differ, 0 not converted.\n")
      << check.output;
  EXPECT_EQ(check.exitStatus, 0);
}

}  // namespace
}  // namespace korvane
