// -r: one pattern over a folder and every folder below it, with one banner, one summary and
// one exit status; each recording taken once, whatever way the tree reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace korvane {
namespace {

using Files = std::map<std::string, std::string>;
namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Three levels, an empty folder, a hidden folder, a file that is no recording, and on POSIX a
// symbolic link to a folder and case twins of which only one can have its backup.
Files tree() {
  Files files = {{"a.wav", readFixture("sox_short.wav")},
                 {"sub/b.wav", readFixture("ffmpeg_11k.wav")},
                 {"sub/notes.txt", "not a recording\n"},
                 {"sub/deeper/c.wav", readFixture("sox_stereo.wav")},
                 {".hidden/h.wav", readFixture("sox_short.wav")}};
#if !defined(_WIN32)
  files["sub/take.wav"] = readFixture("ffmpeg_16k.wav");
  files["sub/take.WAV"] = readFixture("ffmpeg_48k.wav");
#endif
  return files;
}

constexpr fs::perms kWritable =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// A read-only recording in the tree: its result is read-only too (on Windows, the attribute
// that refuses removal and renames onto it).
void writeTree(const ScratchDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    fs::create_directories(fs::path(dir / name).parent_path());
    writeFile(dir / name, bytes);
  }
  fs::permissions(dir / "sub/b.wav", kWritable, fs::perm_options::remove);
  fs::create_directories(dir / "empty");
#if defined(_WIN32)
  // A leading dot hides nothing on Windows; the attribute does.
  SetFileAttributesA((dir / ".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
#else
  fs::create_directory_symlink("sub", dir / "link");
#endif
}

// The recordings a run's lines take up ("x.wav -> x.pcm : "), in the order it took them.
std::vector<std::string> takenUp(const std::string& output) {
  std::vector<std::string> taken;
  size_t at = 0;
  for (size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = output.substr(at, end - at);
    const size_t arrow = line.find(" -> ");
    if (arrow != std::string::npos) taken.push_back(line.substr(0, arrow));
  }
  return taken;
}

TEST(Tree, EveryModeTakesEachRecordingOnceWithOneSummary) {
  ScratchDir dir;
  const Files before = tree();
  writeTree(dir, before);
  const RunResult converted = runKorvane(dir.path(), {"-r", "--strict", "*.wav"});
  std::vector<std::string> expected = {"a.wav", "sub/b.wav", "sub/deeper/c.wav"};
#if defined(_WIN32)
  for (std::string& path : expected) std::replace(path.begin(), path.end(), '/', '\\');
  EXPECT_EQ(converted.summary, "3 converted, 0 refused, 0 left alone.\n") << converted.output;
  EXPECT_EQ(converted.exitStatus, 0) << converted.output;
#else
  // Case twins: only one of them can have 'take.voc' as its backup.
  expected = {"a.wav", "sub/b.wav", "sub/take.WAV", "sub/take.wav", "sub/deeper/c.wav"};
  EXPECT_EQ(converted.summary, "4 converted, 1 refused, 0 left alone.\n") << converted.output;
  EXPECT_EQ(converted.exitStatus, 1) << converted.output;
#endif
  // Folder by folder, each folder's own matches before the folders below it; the banner once.
  EXPECT_EQ(takenUp(converted.output), expected) << converted.output;
  EXPECT_EQ(converted.output.rfind(kBanner), 0u);
  EXPECT_EQ(converted.output.find(kBanner, 1), std::string::npos);
  const Files after = dir.files();
  EXPECT_EQ(after.count("sub/deeper/c.voc"), 1u);
  EXPECT_EQ(after.count(".hidden/h.voc"), 0u);
  EXPECT_EQ(after.at("sub/deeper/c.wav"), expectedOutput("sox_stereo"));

  const RunResult preview = runKorvane(dir.path(), {"-r", "-n", "*.wav"});
  const RunResult check = runKorvane(dir.path(), {"-r", "--check", "*.wav"});
  EXPECT_EQ(dir.files(), after) << preview.output << check.output;
#if defined(_WIN32)
  EXPECT_EQ(check.summary, "3 match their backups, 0 differ, 0 not converted.\n") << check.output;
#else
  EXPECT_EQ(check.summary, "4 match their backups, 0 differ, 1 not converted.\n") << check.output;
#endif
  EXPECT_EQ(preview.output.find("would be removed"), std::string::npos) << preview.output;

  const RunResult undo = runKorvane(dir.path(), {"-r", "--strict", "--undo", "*.wav"});
#if defined(_WIN32)
  EXPECT_EQ(undo.summary, "3 restored, 0 refused, 0 left alone.\n") << undo.output;
#else
  EXPECT_EQ(undo.summary, "4 restored, 0 refused, 1 left alone.\n") << undo.output;
#endif
  EXPECT_EQ(undo.exitStatus, 0) << undo.output;
  EXPECT_EQ(dir.files(), before) << undo.output;
  EXPECT_EQ(fs::status(dir / "sub/b.wav").permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(dir / "sub/b.wav", kWritable, fs::perm_options::add);
}

// -j 2: two folders at once leave the tree as one at a time does, count the same, and print
// each recording's lines whole, never a line of another job's between them.
TEST(Tree, TwoJobsLeaveWhatOneLeavesAndKeepEachRecordingsLinesWhole) {
  Files files = tree();
  for (const char* folder : {"x/", "y/", "y/z/", "w/"}) {
    for (const char* name : {"p.wav", "q.wav", "r.wav"}) {
      files[std::string(folder) + name] = readFixture("ffmpeg_11k.wav");
    }
  }
  ScratchDir one;
  ScratchDir two;
  writeTree(one, files);
  writeTree(two, files);
  const RunResult single = runKorvane(one.path(), {"-r", "-q", "*.wav"});
  const RunResult jobs = runKorvane(two.path(), {"-r", "-q", "-j", "2", "*.wav"});
  EXPECT_EQ(two.files(), one.files());
  // And back, two at once.
  const RunResult undo = runKorvane(two.path(), {"-r", "-q", "-j", "2", "--undo", "*.wav"});
  const RunResult oneUndo = runKorvane(one.path(), {"-r", "-q", "--undo", "*.wav"});
  EXPECT_EQ(undo.summary, oneUndo.summary) << undo.output;
  EXPECT_EQ(two.files(), files) << undo.output;
  for (const ScratchDir* dir : {&one, &two}) {
    fs::permissions(*dir / "sub/b.wav", kWritable, fs::perm_options::add);
  }
  EXPECT_EQ(jobs.summary, single.summary) << jobs.output;
  std::vector<std::string> taken = takenUp(jobs.output);
  std::vector<std::string> expected = takenUp(single.output);
  std::sort(taken.begin(), taken.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(taken, expected);
  // Quiet, a recording is two lines: the one that takes it up, and its verdict.
  std::vector<std::string> lines;
  for (size_t at = kBanner.size(), end; (end = jobs.output.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(jobs.output.substr(at, end - at));
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(" -> ") == std::string::npos) continue;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].find(" -> "), std::string::npos) << lines[i] << " | " << lines[i + 1];
  }
}

// A pattern whose folder is not there fails a scheduler's run under --strict: a typo in a
// crontab, an unmapped drive. Without --strict the status stays 0, as it always was.
TEST(Tree, MissingFolderAndEmptyPatternTellTheirStatus) {
  struct Row {
    std::vector<std::string> args;
    std::string output;
    int status;
  };
  const std::string usage =
      "\aUsage: Korvane filename\n\tOutput 16bit 8000Hz linear PCM wave-file\nExample: Korvane "
      "*.wav\n";
  const std::string missing = std::string("Folder 'nosuch") + (kWindows ? "\\" : "/") +
                              "' does not exist or is not a folder.\n";
  const std::string wildcard = std::string("Folder 'rec*") + (kWindows ? "\\" : "/") +
                               "' does not exist: wildcards match in the last component only.\n";
  const char* separator = kWindows ? "\\" : "/";
  const Row rows[] = {
      {{"--strict", std::string("nosuch") + separator + "*.wav"}, missing, 1},
      {{"--strict", "-r", std::string("nosuch") + separator + "*.wav"}, missing, 1},
      {{std::string("nosuch") + separator + "*.wav"}, missing, 0},
      {{"--strict", std::string("rec*") + separator + "a.wav"}, wildcard, 1},
      {{"--strict", ""}, usage, 2},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    const RunResult run = runKorvane(dir.path(), row.args);
    EXPECT_EQ(run.output, kBanner + row.output) << row.args.back();
    EXPECT_EQ(run.exitStatus, row.status) << row.args.back();
  }
}

// -q: a log of long recordings keeps each recording's lines and verdict, without the dots.
TEST(Tree, QuietRunPrintsNoDots) {
  ScratchDir dir;
  writeFile(dir / "a.wav", readFixture("sox_short.wav"));
  writeFile(dir / "b.wav", "not a recording\n");
  const RunResult run = runKorvane(dir.path(), {"-q", "*.wav"});
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") + "curTell=90, blockSize=256 OK.\n" +
                            converting("b.wav", "b.pcm") + "No wave file.\n")
      << run.output;
  EXPECT_EQ(run.summary, "1 converted, 0 refused, 1 left alone.\n");
}

#if defined(_WIN32)
// Windows matches "*.wav" by a name's 8.3 short form too: 'take.wav_old' (TAKE~1.WAV) is a match,
// as documented, and so would be its backup 'take.wav_voc' (TAKE~2.WAV), refused for ever with a
// bell. Korvane's own names never match.
TEST(Tree, BackupMatchedByItsShortNameIsPassedOver) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "take.wav_old", original);
  const RunResult first = runKorvane(dir.path(), {"--strict", "*.wav"});
  ASSERT_EQ(first.summary, "1 converted, 0 refused, 0 left alone.\n") << first.output;
  wchar_t shortName[MAX_PATH];
  const std::wstring backup = fs::path(dir / "take.wav_voc").wstring();
  if (GetShortPathNameW(backup.c_str(), shortName, MAX_PATH) == 0 ||
      fs::path(shortName).extension() != L".WAV") {
    GTEST_SKIP() << "this file system makes no 8.3 names";
  }
  const RunResult again = runKorvane(dir.path(), {"--strict", "*.wav"});
  EXPECT_EQ(again.output.find("take.wav_voc"), std::string::npos) << again.output;
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  const RunResult check = runKorvane(dir.path(), {"--check", "*.wav"});
  EXPECT_EQ(check.summary, "1 match their backups, 0 differ, 0 not converted.\n") << check.output;
  const RunResult undo = runKorvane(dir.path(), {"--strict", "--undo", "*.wav"});
  EXPECT_EQ(undo.summary, "1 restored, 0 refused, 0 left alone.\n") << undo.output;
  EXPECT_EQ(dir.files(), (Files{{"take.wav_old", original}}));
}
#endif

}  // namespace
}  // namespace korvane
