// --undo: every original whose result is still exactly its conversion goes back under its own
// name, with its times and mode; nothing else is touched.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "test_support.h"

namespace korvane {
namespace {

using Files = std::map<std::string, std::string>;
using Time = std::filesystem::file_time_type;

std::map<std::string, Time> timesOf(const ScratchDir& dir) {
  std::map<std::string, Time> times;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    times[entry.path().filename().string()] = entry.last_write_time();
  }
  return times;
}

// An archive as users bring it: several encoders and rates, a name with a space, upper-case
// names, a Creative Voice memo of the user's own beside a recording of the same stem, and a
// file that is no recording.
Files archive() {
  Files files = {{"a.wav", readFixture("sox_short.wav")},
                 {"Take 2.WAV", readFixture("ffmpeg_44k_stereo.wav")},
                 {"b.wav", readFixture("ffmpeg_11k.wav")},
                 {"memo.wav", readFixture("sox_stereo.wav")},
                 {"memo.voc", "Creative Voice File\x1a a memo of the user's own"},
                 {"notes.txt", "not a recording\n"}};
#if !defined(_WIN32)
  // Case twins: only one of them can have 'take.voc' as its backup.
  files["take.wav"] = readFixture("ffmpeg_16k.wav");
  files["take.WAV"] = readFixture("ffmpeg_48k.wav");
#endif
  return files;
}

void writeArchive(const ScratchDir& dir, const Files& files) {
  const Time long_ago = Time::clock::now() - std::chrono::hours(24 * 2000);
  int minutes = 0;
  for (const auto& [name, bytes] : files) {
    writeFile(dir / name, bytes);
    std::filesystem::last_write_time(dir / name, long_ago + std::chrono::minutes(++minutes));
  }
}

TEST(Undo, GivesTheFolderBackAsItWas) {
  ScratchDir dir;
  const Files before = archive();
  writeArchive(dir, before);
  const auto timesBefore = timesOf(dir);
  runKorvane(dir.path(), {"*.wav"});
  ASSERT_NE(dir.files(), before);
  const RunResult undo = runKorvane(dir.path(), {"--undo", "--strict", "*.wav"});
  EXPECT_EQ(dir.files(), before) << undo.output;
  EXPECT_EQ(timesOf(dir), timesBefore);
  EXPECT_EQ(undo.exitStatus, 0) << undo.output;
#if defined(_WIN32)
  EXPECT_EQ(undo.summary, "3 restored, 0 refused, 1 left alone.\n") << undo.output;
#else
  EXPECT_EQ(undo.summary, "4 restored, 0 refused, 2 left alone.\n") << undo.output;
#endif
  // Once more: nothing left to undo, nothing touched.
  const RunResult again = runKorvane(dir.path(), {"--undo", "*.wav"});
  EXPECT_EQ(dir.files(), before);
  EXPECT_EQ(again.output.find("holds its original again"), std::string::npos) << again.output;
}

TEST(Undo, LeavesAResultThatIsNotExactlyTheConversion) {
  struct Row {
    const char* what;
    std::string result;  // what stands under the recording's name
  };
  const std::string original = readFixture("sox_short.wav");
  const std::string converted = expectedOutput("sox_short");
  const std::string edited = converted.substr(0, converted.size() - 2) + "\x7f\x7f";
  const Row rows[] = {{"edited after the conversion", edited},
                      {"cut short by a power cut", converted.substr(0, 100)},
                      {"emptied by a power cut", ""}};
  for (const Row& row : rows) {
    ScratchDir dir;
    const Files files = {{"a.wav", row.result}, {"a.voc", original}};
    for (const auto& [name, bytes] : files) writeFile(dir / name, bytes);
    const RunResult undo = runKorvane(dir.path(), {"--undo", "--strict", "a.wav"});
    EXPECT_EQ(undo.output,
              kBanner +
                  "'a.wav' is left as it is: it differs from the conversion of 'a.voc': one of "
                  "them changed since the conversion.\a\n")
        << row.what;
    EXPECT_EQ(undo.summary, "0 restored, 1 refused, 0 left alone.\n") << row.what;
    EXPECT_EQ(undo.exitStatus, 1) << row.what;
    EXPECT_EQ(dir.files(), files) << row.what;
  }
}

TEST(Undo, SaysWhatItLeavesAlone) {
  ScratchDir dir;
  const std::string converted = expectedOutput("sox_short");
  const Files files = {{"m.wav", readFixture("sox_short.wav")},
                       {"n.wav", converted},
                       {"memo.wav", converted},
                       {"memo.voc", "a memo of the user's own\n"},
                       {"notes.wav", "not a recording\n"}};
  for (const auto& [name, bytes] : files) writeFile(dir / name, bytes);
  const RunResult undo = runKorvane(dir.path(), {"--undo", "--strict", "*.wav"});
  EXPECT_EQ(undo.output,
            kBanner +
                "'m.wav' is MS ADPCM: it is not converted, so there is nothing to undo.\n"
                "'memo.wav' is left as it is: its backup 'memo.voc' is no MS ADPCM "
                "recording.\n"
                "'n.wav' is left as it is: it has no backup 'n.voc'.\n"
                "'notes.wav' is no wave file.\n");
  EXPECT_EQ(undo.summary, "0 restored, 0 refused, 4 left alone.\n");
  EXPECT_EQ(undo.exitStatus, 0);
  EXPECT_EQ(dir.files(), files);
}

// A second name of the result is a file of the user's: the undo's mark, written into the result,
// would change that file too. The undo leaves both as they are and says why.
TEST(Undo, LeavesAResultWithASecondNameUntouched) {
  ScratchDir dir;
  writeFile(dir / "a.wav", readFixture("sox_short.wav"));
  runKorvane(dir.path(), {"a.wav"});
  std::filesystem::create_hard_link(dir / "a.wav", dir / "keep.wav");
  const Files before = dir.files();
  const auto timesBefore = timesOf(dir);
  const RunResult undo = runKorvane(dir.path(), {"--undo", "--strict", "a.wav"});
  EXPECT_EQ(undo.output, kBanner +
                             "'a.wav' is left as it is: it has a second name (a hard link), "
                             "which an undo would change as well. Make that name a copy of its "
                             "own, then undo again.\a\n");
  EXPECT_EQ(undo.summary, "0 restored, 1 refused, 0 left alone.\n");
  EXPECT_EQ(undo.exitStatus, 1);
  EXPECT_EQ(dir.files(), before);
  EXPECT_EQ(timesOf(dir), timesBefore);
}

// An undo killed at its last step leaves the original at its name and the marked result beside
// it at the temporary name. The next undo finishes it as an undo: the result goes only where it
// is still exactly the original's conversion.
TEST(Undo, FinishesAnUndoKilledAtItsLastStep) {
  struct Row {
    const char* what;
    bool edited;
    std::string output;
    std::string summary;
  };
  const std::string original = readFixture("sox_short.wav");
  const std::string converted = expectedOutput("sox_short");
  const Row rows[] = {
      {"the result as it was made", false,
       "'a.wav' holds its original again, and its result is removed.\n",
       "1 restored, 0 refused, 0 left alone.\n"},
      {"the result's samples edited since", true,
       "'a.wav' holds its original again; its result, now 'a.pcm', changed meanwhile and is "
       "kept.\a\n",
       "0 restored, 1 refused, 0 left alone.\n"},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    writeFile(dir / "a.wav", original);
    std::string result = converted;
    if (row.edited) result[result.size() - 1] ^= 0x55;
    writeFile(dir / "a.pcm", result + trailerNaming(dir.path(), "a.wav", "a.wav"));
    Files after = {{"a.wav", original}};
    if (row.edited) after["a.pcm"] = readFile(dir / "a.pcm");
    const RunResult undo = runKorvane(dir.path(), {"--undo", "a.wav"});
    EXPECT_EQ(undo.output, kBanner + row.output) << row.what;
    EXPECT_EQ(undo.summary, row.summary) << row.what;
    EXPECT_EQ(dir.files(), after) << row.what;
  }
}

// A read-only recording's result is read-only too; the undo removes it all the same (Windows
// refuses to remove a read-only file) and the original comes back read-only, as it was.
TEST(Undo, RestoresAReadOnlyRecording) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  namespace fs = std::filesystem;
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(dir / "a.wav", writable, fs::perm_options::remove);
  runKorvane(dir.path(), {"a.wav"});
  ASSERT_TRUE(fileExists(dir / "a.voc"));
  const RunResult undo = runKorvane(dir.path(), {"--undo", "--strict", "a.wav"});
  EXPECT_EQ(undo.output,
            kBanner + "'a.wav' holds its original again, and its result is removed.\n");
  EXPECT_EQ(undo.summary, "1 restored, 0 refused, 0 left alone.\n");
  EXPECT_EQ(undo.exitStatus, 0);
  EXPECT_EQ(dir.files(), (Files{{"a.wav", original}}));
  EXPECT_EQ(fs::status(dir / "a.wav").permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(dir / "a.wav", fs::perms::owner_write, fs::perm_options::add);
}

#if !defined(_WIN32)
// A conversion that has put its result in place holds it, and its shared lock, until it closes
// it. An undo that starts meanwhile takes both its renames and removes the result it checked,
// never stopping between the renames for that run: the recording's name is never left empty.
TEST(Undo, IsNotStoppedBetweenItsRenamesByARunThatStillHoldsTheResult) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  runKorvane(dir.path(), {"a.wav"});
  platform::Folder folder;
  ASSERT_EQ(platform::openFolder(dir.path() + "/", folder), platform::FolderStatus::kOpened);
  const platform::Opened held = platform::openInput(folder, "a.wav");
  ASSERT_EQ(platform::lockShared(held.file.get()), platform::LockStatus::kLocked);
  const RunResult undo = runKorvane(dir.path(), {"--undo", "a.wav"});
  EXPECT_EQ(undo.output,
            kBanner + "'a.wav' holds its original again, and its result is removed.\n");
  EXPECT_EQ(dir.files(), (Files{{"a.wav", original}}));
  platform::closeFolder(folder);
}
#endif

}  // namespace
}  // namespace korvane
