// Two runs over the same folder at once, as a user who starts korvane twice will have them.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvane
