// Samples per second of every decoder path, for real mono and stereo blocks of the sizes that
// encoders write, all in one run so that their ratios hold on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adpcm/decode_blocks.h"
#include "adpcm/decoder.h"

namespace {

using korvane::DecoderPath;

// About one read of the converter: 256 KiB of blocks.
constexpr size_t kBytes = 256 * 1024;

struct Recording {
  std::vector<uint8_t> blocks;
  size_t stride;
  int channels;
};

uint32_t le32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// A fixture's whole blocks, repeated to fill the buffer.
Recording load(const char* name) {
  std::ifstream in(std::string(KORVANE_BENCH_DATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string wave = bytes.str();
  Recording recording;
  recording.channels = static_cast<uint8_t>(wave[22]);
  recording.stride = static_cast<uint8_t>(wave[32]) | static_cast<uint8_t>(wave[33]) << 8;
  size_t offset = 12;
  while (wave.compare(offset, 4, "data") != 0) offset += 8 + le32(wave, offset + 4);
  const size_t data = offset + 8;
  const size_t whole = (wave.size() - data) / recording.stride * recording.stride;
  while (recording.blocks.size() + whole <= kBytes) {
    recording.blocks.insert(recording.blocks.end(), wave.begin() + static_cast<long>(data),
                            wave.begin() + static_cast<long>(data + whole));
  }
  return recording;
}

void decode(benchmark::State& state, DecoderPath path, const char* fixture) {
  if (!korvane::decoderPathAvailable(path)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const Recording recording = load(fixture);
  const int count = static_cast<int>(recording.blocks.size() / recording.stride);
  std::vector<int16_t> out(2 * recording.blocks.size());
  int samples = 0;
  for (auto _ : state) {
    samples = korvane::decodeBlocksWith(path, recording.blocks.data(), recording.stride, count,
                                        recording.channels, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * samples);
}

#define KORVANE_PATHS(fixture, label)                                                     \
  BENCHMARK_CAPTURE(decode, scalar_##label, DecoderPath::kScalar, fixture)->MinTime(0.5); \
  BENCHMARK_CAPTURE(decode, sse2_##label, DecoderPath::kSse2, fixture)->MinTime(0.5);     \
  BENCHMARK_CAPTURE(decode, avx2_##label, DecoderPath::kAvx2, fixture)->MinTime(0.5)

KORVANE_PATHS("sox_speech.wav", mono_256);
KORVANE_PATHS("ffmpeg_list_1024.wav", mono_1024);
KORVANE_PATHS("sox_stereo.wav", stereo_512);
KORVANE_PATHS("ffmpeg_stereo.wav", stereo_1024);
// sox and libsndfile grow blocks with the rate: 2048 bytes for 44.1 and 48 kHz stereo.
KORVANE_PATHS("sndfile_48k_stereo.wav", stereo_2048);

}  // namespace

BENCHMARK_MAIN();
