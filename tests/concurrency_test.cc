// Two runs over the same folder at once, as a user who starts korvane twice will have them.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <string>

#include "test_support.h"

namespace korvane {
namespace {

int countOk(const std::string& console) {
  int count = 0;
  for (size_t at = console.find(" OK.\n"); at != std::string::npos;
       at = console.find(" OK.\n", at + 1)) {
    ++count;
  }
  return count;
}

// The lines of `console` that say anything but what a run sees of a file the other run converts
// or has converted: a failed open, rename or read, a file "in the way" would be wrong, for
// nothing went wrong.
std::string unexpectedLines(const std::string& console) {
  static const std::regex expected(
      "Korvane .* converter|\\S+ -> \\S+ : |curTell=.*|\\.*( OK\\.)?|"
      "'\\S+' is being converted by another run of Korvane; it is left to that run\\.|"
      "'\\S+' was moved, removed or replaced since the folder was listed \\(another run of "
      "Korvane may have converted it\\); it is left as it is\\.|"
      "Wave file is not MS ADPCM format\\.|"
      "It holds 16-bit PCM, 8000 Hz, [12] channels?: already converted\\?|"
      "Backup of '\\S+\\.voc' would be the file itself!");
  std::string unexpected;
  size_t begin = 0;
  while (begin < console.size()) {
    size_t end = console.find('\n', begin);
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\a') line.pop_back();
    if (!std::regex_match(line, expected)) unexpected += line + "\n";
    begin = end + 1;
  }
  return unexpected;
}

TEST(Concurrency, TwoRunsAtOnceConvertEachFileOnceAndLoseNothing) {
  const std::string mono = readFixture("sox_speech.wav");
  const std::string stereo = readFixture("sox_stereo.wav");
  const std::string monoResult =
      pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_speech.s16").size())) +
      readFixture("sox_speech.s16");
  const std::string stereoResult =
      pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_stereo.s16").size()), 2) +
      readFixture("sox_stereo.s16");
  constexpr int kFiles = 40;
  for (int round = 0; round < 5; ++round) {
    ScratchDir dir;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
      const std::string base = "rec" + std::to_string(100 + i);
      writeFile(dir / (base + ".wav"), i % 2 == 0 ? mono : stereo);
      expected[base + ".wav"] = i % 2 == 0 ? monoResult : stereoResult;
      expected[base + ".voc"] = i % 2 == 0 ? mono : stereo;
    }
    auto first = std::async(std::launch::async, [&] { return runKorvane(dir.path(), {"*"}); });
    auto second = std::async(std::launch::async, [&] { return runKorvane(dir.path(), {"*"}); });
    const RunResult a = first.get();
    const RunResult b = second.get();
    EXPECT_EQ(a.exitStatus, 0);
    EXPECT_EQ(b.exitStatus, 0);
    // Every file converted by exactly one of them, whole, and nothing else left behind.
    EXPECT_EQ(countOk(a.output) + countOk(b.output), kFiles) << a.output << b.output;
    EXPECT_EQ(dir.files(), expected);
  }
}

// Two runs on the recordings ("*.wav", as users run it twice): each file converted once, and
// each run says what it saw of the other's work, on every system.
TEST(Concurrency, TwoRunsAtOnceSayWhatTheySawOfEachOther) {
  const std::string speech = readFixture("sox_speech.wav");
  constexpr int kFiles = 40;
  for (int round = 0; round < 10; ++round) {
    ScratchDir dir;
    for (int i = 0; i < kFiles; ++i) {
      writeFile(dir / ("rec" + std::to_string(100 + i) + ".wav"), speech);
    }
    auto first = std::async(std::launch::async, [&] { return runKorvane(dir.path(), {"*.wav"}); });
    auto second = std::async(std::launch::async, [&] { return runKorvane(dir.path(), {"*.wav"}); });
    const RunResult a = first.get();
    const RunResult b = second.get();
    EXPECT_EQ(countOk(a.output) + countOk(b.output), kFiles) << a.output << b.output;
    EXPECT_EQ(unexpectedLines(a.output) + unexpectedLines(b.output), "");
  }
}

// One run with three jobs over a tree (threads of one process: under the thread sanitizer, the
// run's own exit status tells a race): every recording converted once, whole.
TEST(Concurrency, JobsOfOneRunConvertATreeWhole) {
  const std::string mono = readFixture("sox_speech.wav");
  const std::string stereo = readFixture("sox_stereo.wav");
  const std::string monoResult =
      pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_speech.s16").size())) +
      readFixture("sox_speech.s16");
  const std::string stereoResult =
      pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_stereo.s16").size()), 2) +
      readFixture("sox_stereo.s16");
  ScratchDir dir;
  std::map<std::string, std::string> expected;
  for (const char* folder : {"", "a/", "a/b/", "c/", "d/", "d/e/"}) {
    std::filesystem::create_directories(dir / folder);
    for (int i = 0; i < 6; ++i) {
      const std::string base = std::string(folder) + "rec" + std::to_string(i);
      writeFile(dir / (base + ".wav"), i % 2 == 0 ? mono : stereo);
      expected[base + ".wav"] = i % 2 == 0 ? monoResult : stereoResult;
      expected[base + ".voc"] = i % 2 == 0 ? mono : stereo;
    }
  }
  const RunResult run = runKorvane(dir.path(), {"-r", "-j", "3", "--strict", "*.wav"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.summary, "36 converted, 0 refused, 0 left alone.\n") << run.output;
  EXPECT_EQ(countOk(run.output), 36);
  EXPECT_EQ(dir.files(), expected);
}

// An undo and a conversion over the same recordings at once, some of them converted: neither
// stops between its two renames for the other, so no recording is ever left without its name,
// and every original is whole under its name or its backup's. (A result the conversion changed
// under the undo may stay beside its original, said so.)
TEST(Concurrency, AnUndoAndAConversionAtOnceLeaveEveryRecordingItsName) {
  const std::string speech = readFixture("sox_speech.wav");
  constexpr int kFiles = 24;
  for (int round = 0; round < 8; ++round) {
    ScratchDir dir;
    for (int i = 0; i < kFiles; ++i) {
      writeFile(dir / ("r" + std::to_string(10 + i) + ".wav"), speech);
    }
    runKorvane(dir.path(), {"r1?.wav"});
    auto undo = std::async(std::launch::async, [&] {
      return runKorvane(dir.path(), {"--undo", "*.wav"});
    });
    auto convert =
        std::async(std::launch::async, [&] { return runKorvane(dir.path(), {"*.wav"}); });
    const RunResult a = undo.get();
    const RunResult b = convert.get();
    std::map<std::string, std::string> left = dir.files();
    for (int i = 0; i < kFiles; ++i) {
      const std::string base = "r" + std::to_string(10 + i);
      EXPECT_EQ(left.count(base + ".wav"), 1u) << base << "\n" << a.output << b.output;
      const bool original = left[base + ".wav"] == speech;
      EXPECT_TRUE(original || left[base + ".voc"] == speech) << base << "\n"
                                                             << a.output << b.output;
      if (left.count(base + ".pcm") != 0) {
        EXPECT_NE(a.output.find("'" + base + ".wav' holds its original again; its result, now '" +
                                base + ".pcm', changed meanwhile and is kept."),
                  std::string::npos)
            << base << "\n"
            << a.output << b.output;
      }
    }
  }
}

}  // namespace
}  // namespace korvane
