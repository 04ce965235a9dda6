// The conversions that run on two threads (a second thread decodes or resamples while the first
// reads and writes): every real encoder's recording, long recordings over many reads, and every
// sample rate. The thread sanitizer runs these (label "threads").
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/decode_data.h"
#include "platform/file_io.h"
#include "resample/resampler.h"
#include "test_support.h"
#include "wave/wave_header.h"

namespace korvane {
namespace {

struct FixtureRow {
  std::string name;
  std::string what;
};

void PrintTo(const FixtureRow& row, std::ostream* os) {
  *os << row.name;
}

class RealEncoders : public testing::TestWithParam<FixtureRow> {};

// Every fixture is a real encoder's output; its expected samples are ffmpeg's decode, resampled
// to 8000 Hz where the recording has another rate.
TEST_P(RealEncoders, ConversionIsTheReferenceDecodeAt8000Hz) {
  SCOPED_TRACE(GetParam().what);
  ScratchDir dir;
  const std::string original = readFixture(GetParam().name + ".wav");
  writeFile(dir / "rec.wav", original);
  const RunResult run = runKorvane(dir.path(), {"rec.wav"});
  EXPECT_EQ(run.exitStatus, 0);
  // A file cut short (sox_cut) says how much of its declared data is missing; RF64 declares
  // its size in its ds64 chunk instead (and ffmpeg's is whole).
  const size_t data = dataOffsetOf(original);
  const size_t declared = static_cast<uint8_t>(original[data - 4]) |
                          static_cast<uint8_t>(original[data - 3]) << 8 |
                          static_cast<uint8_t>(original[data - 2]) << 16 |
                          static_cast<size_t>(static_cast<uint8_t>(original[data - 1])) << 24;
  const size_t present = original.size() - data;
  const std::string note = declared <= present || declared == 0xFFFFFFFF
                               ? ""
                               : "The data ends " + std::to_string(declared - present) +
                                     " bytes short of its declared size; what is there was "
                                     "converted.\n";
  EXPECT_EQ(run.output, kBanner + convertedLines("rec.wav", "rec.pcm", original) + note);
  const std::map<std::string, std::string> expected = {{"rec.wav", expectedOutput(GetParam().name)},
                                                       {"rec.voc", original}};
  EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealEncoders,
    testing::Values(FixtureRow{"sox_short", "sox: fact chunk, 256-byte blocks"},
                    FixtureRow{"ffmpeg_list_256", "ffmpeg: LIST chunk before data"},
                    FixtureRow{"ffmpeg_list_128", "128-byte blocks"},
                    FixtureRow{"ffmpeg_list_512", "512-byte blocks"},
                    FixtureRow{"ffmpeg_list_1024", "ffmpeg's default 1024-byte blocks"},
                    FixtureRow{"ffmpeg_list_2048", "2048-byte blocks"},
                    FixtureRow{"ffmpeg_list_4096", "4096-byte blocks"},
                    FixtureRow{"ffmpeg_square", "overshooting square wave saturates"},
                    FixtureRow{"ffmpeg_16k", "ffmpeg at 16 kHz, resampled"},
                    FixtureRow{"sox_22k", "sox at 22.05 kHz: 512-byte blocks"},
                    FixtureRow{"sndfile_16k", "libsndfile at 16 kHz: 512-byte blocks"},
                    FixtureRow{"sox_stereo", "sox stereo"},
                    FixtureRow{"ffmpeg_stereo", "ffmpeg stereo, 1024-byte blocks"},
                    FixtureRow{"sndfile_stereo", "libsndfile stereo"},
                    FixtureRow{"ffmpeg_11k", "ffmpeg at 11.025 kHz, 1024-byte blocks"},
                    FixtureRow{"sndfile_11k_stereo", "libsndfile stereo at 11.025 kHz"},
                    FixtureRow{"sox_16k_stereo", "sox stereo at 16 kHz"},
                    FixtureRow{"sndfile_22k", "libsndfile at 22.05 kHz"},
                    FixtureRow{"sox_44k", "sox at 44.1 kHz, 2048-byte blocks"},
                    FixtureRow{"ffmpeg_44k_stereo", "ffmpeg stereo at 44.1 kHz"},
                    FixtureRow{"ffmpeg_48k", "ffmpeg at 48 kHz"},
                    FixtureRow{"sndfile_48k_stereo", "libsndfile stereo at 48 kHz"},
                    FixtureRow{"ffmpeg_junk", "ffmpeg -rf64 auto: JUNK before fmt"},
                    FixtureRow{"ffmpeg_rf64", "ffmpeg -rf64 always: RF64 and ds64"},
                    FixtureRow{"sox_id3", "an ID3v1 tag after the data"},
                    FixtureRow{"sox_odd_pad", "odd data size, pad byte last"},
                    FixtureRow{"sox_tone_44k", "sox: a 1 kHz tone at 44.1 kHz"},
                    FixtureRow{"sox_sweep_22k_stereo", "sox: sweeps at 22.05 kHz, stereo"},
                    FixtureRow{"sndfile_list_after", "LIST chunk after the data is not audio"},
                    FixtureRow{"sox_cut", "short last block yields only its own samples"}),
    [](const auto& info) { return info.param.name; });

class LongRecordings : public testing::TestWithParam<std::string> {};

// Recordings that take many reads go through the overlapped decoding: the same bytes and the
// same console text as one read at a time.
TEST_P(LongRecordings, SpanningManyReadsDecodeWhole) {
  const LongRecording recording = longRecording(GetParam(), 150);
  ScratchDir dir;
  writeFile(dir / "long.wav", recording.wave);
  const RunResult run = runKorvane(dir.path(), {"long.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines("long.wav", "long.pcm", recording.wave));
  const std::map<std::string, std::string> expected = {{"long.wav", recording.converted},
                                                       {"long.voc", recording.wave}};
  EXPECT_EQ(dir.files(), expected);
}

// Where the process may use one processor only (taskset, a scheduler's slot), one thread reads,
// decodes and writes through one output buffer: each batch's samples must be written before the
// next is decoded over them.
TEST_P(LongRecordings, OnOneProcessorDecodeWhole) {
#ifdef __linux__
  // The korvane started from this thread inherits its affinity, as under `taskset -c`.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const LongRecording recording = longRecording(GetParam(), 150);
  ScratchDir dir;
  writeFile(dir / "long.wav", recording.wave);
  runKorvane(dir.path(), {"long.wav"});
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(readFile(dir / "long.wav"), recording.converted);
#else
  GTEST_SKIP() << "a child's processors are set from its parent's thread on Linux only";
#endif
}

INSTANTIATE_TEST_SUITE_P(Recordings, LongRecordings,
                         testing::Values("sox_speech", "ffmpeg_list_4096", "sox_stereo",
                                         "ffmpeg_stereo", "sox_44k", "ffmpeg_44k_stereo",
                                         "sndfile_48k_stereo", "ffmpeg_11k"));

void noProgress(void*, uint64_t) {}

// The samples the pipeline makes of the recording `name` in `directory`, written to `outName`.
bool decodeThrough(Pipeline& pipeline, const std::string& directory, const std::string& name,
                   const std::string& outName) {
  platform::Folder folder;
  if (platform::openFolder(directory + "/", folder) != platform::FolderStatus::kOpened) {
    return false;
  }
  const platform::Opened in = platform::openInput(folder, name);
  const platform::Opened out = platform::createOutput(folder, outName, "", 0);
  WaveHeader header;
  uint64_t begin = 0;
  bool done = in.file.valid() && out.file.valid() &&
              readWaveHeaders(in.file.get(), header, begin) == HeaderStatus::kFound;
  if (done) {
    const uint64_t end = findDataEnd(header, begin, in.info.size);
    uint64_t written = 0;
    ContentHash decoded;
    FileSink sink(out.file.get());
    done = decodeData(in.file.get(), begin, end, header.nBlockAlign, header.nChannels,
                      header.nSamplesPerSec, sink, pipeline, BlockProgress{noProgress, nullptr},
                      written, &decoded) == DecodeStatus::kDone;
    // Every byte decoded went into the hash, in order, however many reads it took.
    ContentHash whole;
    EXPECT_TRUE(hashFileRange(in.file.get(), begin, end, whole));
    EXPECT_EQ(decoded.value(), whole.value());
  }
  platform::closeFolder(folder);
  return done;
}

// The pipeline keeps nothing static: recordings decoded at once in one process, each through a
// pipeline of its own, give each the samples it gives alone (one decodes overlapped, one
// resamples stereo on two threads, one mono at 44.1 kHz).
TEST(Pipelines, DecodeAtOnceInOneProcess) {
  const std::vector<std::string> names = {"sox_speech", "ffmpeg_44k_stereo", "sox_44k"};
  std::vector<LongRecording> recordings;
  for (const std::string& name : names) recordings.push_back(longRecording(name, 150));
  ScratchDir dir;
  for (size_t i = 0; i < names.size(); ++i) {
    writeFile(dir / names[i] + ".wav", recordings[i].wave);
  }
  std::vector<std::thread> runs;
  std::vector<char> decoded(names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    runs.emplace_back([&, i] {
      Pipeline pipeline;
      decoded[i] = decodeThrough(pipeline, dir.path(), names[i] + ".wav", names[i] + ".s16");
    });
  }
  for (std::thread& run : runs) run.join();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(decoded[i]);
    // Compared whole, not printed: mixed-up samples are megabytes.
    EXPECT_TRUE(readFile(dir / names[i] + ".s16") ==
                recordings[i].converted.substr(kPcmHeaderBytes));
  }
}

// Every rate a header can hold, from 0 to 4294967295: one that resamples() takes comes out at
// 8000 Hz with the duration of the recording, any other is kept as decoded, labelled 8000 Hz;
// none crashes, hangs or takes memory without bound. The samples are those that the same blocks
// labelled 8000 Hz decode to, resampled from the stated rate.
TEST(HostileHeaders, EverySampleRateConvertsOrKeepsItsSamples) {
  const std::vector<uint32_t> rates = {0,      1,      999,    1000,       4000,      7350,
                                       7999,   8001,   11127,  22254,      44100,     96000,
                                       192000, 768000, 768001, 0x7FFFFFFF, 0xFFFFFFFF};
  ScratchDir dir;
  for (const uint16_t channels : {1, 2}) {
    WaveLayout layout;
    layout.channels = channels;
    layout.data = soxBlocks();
    writeFile(dir / ("at8000_" + std::to_string(channels) + ".wav"), makeWave(layout));
    for (const uint32_t rate : rates) {
      layout.sampleRate = rate;
      writeFile(dir / ("r" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav"),
                makeWave(layout));
    }
  }
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(run.exitStatus, 0);
  for (const uint16_t channels : {1, 2}) {
    const std::string decoded =
        readFile(dir / ("at8000_" + std::to_string(channels) + ".wav")).substr(46);
    for (const uint32_t rate : rates) {
      const std::string name = "r" + std::to_string(rate) + "_" + std::to_string(channels);
      SCOPED_TRACE(name);
      EXPECT_NE(run.output.find(name + ".wav -> " + name + ".pcm : \n"), std::string::npos);
      const std::string samples =
          resamples(rate) ? resampleDecoded(decoded, rate, channels) : decoded;
      EXPECT_EQ(readFile(dir / (name + ".wav")),
                pcmHeaderFor(static_cast<uint32_t>(samples.size()), channels) + samples);
      if (resamples(rate)) {
        EXPECT_EQ(samples.size() / 2 / channels,
                  resampledFrames(decoded.size() / 2 / channels, rate));
      }
    }
  }
  EXPECT_EQ(run.output.find("failed"), std::string::npos);
}

}  // namespace
}  // namespace korvane
