// Broken and hostile recordings: each is converted or refused with a clear message, and none
// crashes the run or loses its content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "adpcm/decoder.h"
#include "resample/resampler.h"
#include "test_support.h"
#include "wave/wave_header.h"

namespace korvane {
namespace {

// The refusal lines expected right after a file's heading: one when the input is not taken for a
// wave file at all, one when it is a wave of another format.
const std::string kNoWave = "No wave file.\n";
const std::string kNotAdpcm = "Wave file is not MS ADPCM format.\n";

// Samples that a block (or last piece of a block) of n bytes holds: each channel's two header
// samples, then two a code byte.
size_t samplesIn(size_t n, size_t channels) {
  // For mono, 256 bytes hold 2 + 2 * 249 = 500 samples, and stereo's least block of 14 bytes holds
  // 4; a piece shorter than seven bytes a channel holds none.
  return n < 7 * channels ? 0 : 2 * channels + 2 * (n - 7 * channels);
}

// Whole blocks count in full, plus the cut-short last piece, at two bytes a sample: 612 bytes of
// 256-byte mono blocks give 2 * (2 * 500 + 188) = 2376.
size_t pcmBytesFor(size_t dataBytes, size_t blockSize, size_t channels = 1) {
  return 2 * (dataBytes / blockSize * samplesIn(blockSize, channels) +
              samplesIn(dataBytes % blockSize, channels));
}

// The samples of the data, block by block and the last one cut short, as the decoder gives them
// in this process: what the whole run must have written, byte for byte.
std::string decodedData(const std::string& data, size_t blockSize, size_t channels) {
  std::string bytes;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    // The last piece is whatever remains, shorter than a block when the data does not divide
    // evenly; blockSampleCount sizes the buffer for that length.
    const size_t length = std::min(blockSize, data.size() - at);
    std::vector<int16_t> samples(
        static_cast<size_t>(blockSampleCount(length, static_cast<int>(channels))));
    decodeBlock(reinterpret_cast<const uint8_t*>(data.data() + at), length,
                static_cast<int>(channels), samples.data());
    // Samples go out little-endian, two bytes each, as the result file stores them after its
    // header.
    for (const int16_t sample : samples) bytes += le16(static_cast<uint16_t>(sample));
  }
  return bytes;
}

std::string withFmtSize(std::string wave, uint32_t fmtSize) {
  // In a wave that opens with RIFF, its size, WAVE and "fmt ", bytes 16 to 19 are the format
  // chunk's size; only that field changes, so the stated size no longer matches what follows.
  return wave.replace(16, 4, le32(fmtSize));
}

// One case of the table: what names it, content is written as x.wav, and refusal is the console
// text expected after the heading.
struct HostileRow {
  std::string what;
  std::string content;
  std::string refusal;  // empty when the file is to be converted
};

// Lets gtest name a failing row by its what, rather than printing its whole content.
void PrintTo(const HostileRow& row, std::ostream* os) {
  *os << row.what;
}

HostileRow blockAlignRow(uint16_t blockAlign, bool refused, uint16_t channels = 1) {
  WaveLayout layout;
  layout.blockAlign = blockAlign;
  layout.channels = channels;
  layout.data = soxBlocks();
  // A refused row expects the not-ADPCM line followed by the format the file holds, such as "It
  // holds 4-bit MS ADPCM, 8000 Hz, 2 channels."
  const std::string holds = "It holds 4-bit MS ADPCM, 8000 Hz, " + std::to_string(channels) +
                            (channels == 1 ? " channel.\n" : " channels.\n");
  return {"Channels" + std::to_string(channels) + "BlockAlign" + std::to_string(blockAlign),
          makeWave(layout), refused ? kNotAdpcm + holds : ""};
}

HostileRow fmtSizeRow(uint32_t fmtSize, const std::string& refusal) {
  WaveLayout layout;
  layout.fmtSize = fmtSize;
  layout.data = soxBlocks();
  return {"FmtSize" + std::to_string(fmtSize), makeWave(layout), refusal};
}

// Fills a 256-byte block with one code byte and sets its header: the predictor byte, a 16-bit
// delta, then two samples of 30000 and -30000. The data is that block plus its first 100 bytes, so
// the last block is cut short.
HostileRow blockHeaderRow(const std::string& what, uint8_t predictor, int16_t delta,
                          uint8_t codes) {
  WaveLayout layout;
  std::string block(256, static_cast<char>(codes));
  block[0] = static_cast<char>(predictor);
  block.replace(1, 2, le16(static_cast<uint16_t>(delta)));
  block.replace(3, 4, le16(30000) + le16(static_cast<uint16_t>(-30000)));
  layout.data = block + block.substr(0, 100);
  return {what, makeWave(layout), ""};
}

std::vector<HostileRow> hostileRows() {
  WaveLayout base;
  base.data = soxBlocks();
  const std::string wave = makeWave(base);
  WaveLayout pastTheEnd = base;
  // A LIST chunk that declares a million bytes but holds five, so the chunk walk would run past
  // the file's end.
  pastTheEnd.between = "LIST" + le32(1000000) + "short";
  // Mono needs at least seven bytes a block and stereo fourteen, so aligns 6 and 13 are refused
  // while 7 and 14 are kept; channel counts of 0, 3 and 0xFFFF are refused whatever the align.
  return {
      blockAlignRow(0, true),
      blockAlignRow(1, true),
      blockAlignRow(6, true),
      blockAlignRow(7, false),
      blockAlignRow(255, false),
      blockAlignRow(257, false),
      blockAlignRow(1024, false),
      blockAlignRow(1025, false),
      blockAlignRow(65535, false),
      blockAlignRow(13, true, 2),
      blockAlignRow(14, false, 2),
      blockAlignRow(15, false, 2),
      blockAlignRow(4096, false, 2),
      blockAlignRow(65535, false, 2),
      blockAlignRow(256, true, 0),
      blockAlignRow(256, true, 3),
      blockAlignRow(256, true, 0xFFFF),
      fmtSizeRow(0,
                 kNotAdpcm + "It holds a format chunk of 0 bytes, too short to name a format.\n"),
      fmtSizeRow(15,
                 kNotAdpcm + "It holds a format chunk of 15 bytes, too short to name a format.\n"),
      fmtSizeRow(16, ""),
      fmtSizeRow(19, ""),
      fmtSizeRow(21, ""),
      {"FmtSize0x7FFFFFFF", withFmtSize(wave, 0x7FFFFFFF), kNoWave},
      {"FmtSize0xFFFFFFFF", withFmtSize(wave, 0xFFFFFFFF), kNoWave},
      {"ChunkRunsPastTheEnd", makeWave(pastTheEnd), kNoWave},
      blockHeaderRow("Predictor7", 7, 100, 0x17),
      blockHeaderRow("Predictor0x7F", 0x7F, 100, 0x17),
      blockHeaderRow("Predictor0x80", 0x80, 100, 0x17),
      blockHeaderRow("Predictor0xFF", 0xFF, 100, 0x17),
      blockHeaderRow("DeltaMaxGrowing", 1, 32767, 0x77),
      blockHeaderRow("DeltaMinFalling", 5, -32768, 0x88),
      blockHeaderRow("DeltaZeroAlternating", 6, 0, 0x7F),
  };
}

class HostileHeaders : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileHeaders, AreConvertedOrRefusedAndNeverLost) {
  ScratchDir dir;
  const HostileRow& row = GetParam();
  writeFile(dir / "x.wav", row.content);
  const RunResult run = runKorvane(dir.path(), {"x.wav"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string head = kBanner + "x.wav -> x.pcm : \n";
  if (!row.refusal.empty()) {
    EXPECT_EQ(run.output, head + row.refusal);
    const std::map<std::string, std::string> expected = {{"x.wav", row.content}};
    EXPECT_EQ(dir.files(), expected);
    return;
  }
  const size_t data = dataOffsetOf(row.content);
  const size_t blockSize = blockAlignOf(row.content);
  const size_t channels = channelsOf(row.content);
  const size_t dataBytes = row.content.size() - data;
  // Blocks round up, since a cut-short last block still prints its dot: 612 bytes in 256-byte
  // blocks print three.
  const size_t blocks = (dataBytes + blockSize - 1) / blockSize;
  EXPECT_EQ(run.output, head + "curTell=" + std::to_string(data) + ", blockSize=" +
                            std::to_string(blockSize) + "\n" + std::string(blocks, '.') + " OK.\n");
  EXPECT_EQ(readFile(dir / "x.voc"), row.content);
  const std::string result = readFile(dir / "x.wav");
  const size_t pcmBytes = pcmBytesFor(dataBytes, blockSize, channels);
  // The result is a 46-byte header followed by the samples; this is asserted so that the
  // substrings below stay in range.
  ASSERT_EQ(result.size(), 46 + pcmBytes);
  EXPECT_EQ(result.substr(0, 46),
            pcmHeaderFor(static_cast<uint32_t>(pcmBytes), static_cast<uint16_t>(channels)));
  // What the process adds to the decoder: the reads, the blocks cut at their end, the thread
  // and the writes must give back exactly its samples.
  EXPECT_TRUE(result.substr(46) == decodedData(row.content.substr(data), blockSize, channels))
      << "the samples differ from the decoder's";
  // Only the result and the backup remain, so no temporary is left.
  EXPECT_EQ(dir.files().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileHeaders, testing::ValuesIn(hostileRows()),
                         [](const auto& info) { return info.param.what; });

// A 16-byte "fmt " of format 2 ends before cbSize and wSamplesPerBlock: they are absent, not
// taken from the next chunk's header.
TEST(HostileHeaders, FmtFieldsComeOnlyFromWithinTheFmtChunk) {
  for (const uint32_t fmtSize : {16u, 18u}) {
    WaveLayout layout;
    layout.fmtSize = fmtSize;
    layout.between = "LIST" + le32(4) + "abcd";
    layout.data = soxBlocks();
    const std::string wave = makeWave(layout);
    WaveHeader header{};
    uint64_t dataOffset = 0;
    ASSERT_EQ(parseWaveHeaders(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), header,
                               dataOffset),
              HeaderStatus::kFound)
        << fmtSize;
    EXPECT_EQ(header.nBlockAlign, 256) << fmtSize;
    // At 18 bytes, cbSize lies inside the chunk and is read; at 16 it reads as zero, as does
    // wSamplesPerBlock, which starts beyond either size.
    EXPECT_EQ(header.cbSize, fmtSize >= 18 ? 32 : 0) << fmtSize;
    EXPECT_EQ(header.wSamplesPerBlock, 0) << fmtSize;
  }
}

TEST(HostileHeaders, OutOfRangePredictorsSelectTheNearestPair) {
  const std::vector<HostileRow> rows = hostileRows();
  std::map<std::string, std::string> results;
  for (const HostileRow& row : rows) {
    // Only the Predictor rows are run, each in its own folder, and each converted result is kept
    // under the row's name.
    if (row.what.rfind("Predictor", 0) != 0) continue;
    ScratchDir dir;
    writeFile(dir / "x.wav", row.content);
    runKorvane(dir.path(), {"x.wav"});
    results[row.what] = readFile(dir / "x.wav");
  }
  ScratchDir dir;
  // References for predictors 6 and 0: predictors 7 and 0x7F must decode as 6, while 0x80 and
  // 0xFF, negative as signed bytes, must decode as 0.
  writeFile(dir / "six.wav", blockHeaderRow("", 6, 100, 0x17).content);
  writeFile(dir / "zero.wav", blockHeaderRow("", 0, 100, 0x17).content);
  runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(results["Predictor7"], readFile(dir / "six.wav"));
  EXPECT_EQ(results["Predictor0x7F"], readFile(dir / "six.wav"));
  EXPECT_EQ(results["Predictor0x80"], readFile(dir / "zero.wav"));
  EXPECT_EQ(results["Predictor0xFF"], readFile(dir / "zero.wav"));
  // Without this check, all four could match merely because the predictor changed nothing.
  EXPECT_NE(readFile(dir / "six.wav"), readFile(dir / "zero.wav"));
}

class TruncationSweep : public testing::TestWithParam<std::string> {};

// A real recording cut at every length, all converted in one run: a cut before the data is
// refused, any later cut converts to exactly the samples its bytes hold, and says how many of
// the bytes its header declares are missing.
TEST_P(TruncationSweep, EveryCutIsConvertedOrRefusedAndNothingIsLost) {
  const std::string full = readFixture(GetParam() + ".wav");
  const std::string samples = readFixture(GetParam() + ".s16");
  const size_t data = dataOffsetOf(full);
  const size_t blockSize = blockAlignOf(full);
  const size_t channels = channelsOf(full);
  const size_t declared = dataSizeOf(full);
  ScratchDir dir;
  // Five digits with leading zeros make the glob's sorted order match the order of lengths, e.g.
  // cut00007 before cut00100, which the expected console follows.
  auto nameOf = [](size_t length) {
    std::string digits = std::to_string(length);
    return "cut" + std::string(5 - digits.size(), '0') + digits;
  };
  for (size_t length = 0; length <= full.size(); ++length) {
    writeFile(dir / (nameOf(length) + ".wav"), full.substr(0, length));
  }
  const RunResult run = runKorvane(dir.path(), {"cut*.wav"});
  EXPECT_EQ(run.exitStatus, 0);

  std::string expectedConsole = kBanner;
  std::map<std::string, std::string> expectedFiles;
  for (size_t length = 0; length <= full.size(); ++length) {
    const std::string name = nameOf(length);
    const std::string cut = full.substr(0, length);
    expectedConsole += name + ".wav -> " + name + ".pcm : \n";
    // A cut that ends before the first data byte is refused as no wave and stays as it was.
    if (length < data) {
      expectedConsole += kNoWave;
      expectedFiles[name + ".wav"] = cut;
      continue;
    }
    const size_t dataBytes = length - data;
    const size_t pcmBytes = pcmBytesFor(dataBytes, blockSize, channels);
    expectedConsole += "curTell=" + std::to_string(data) +
                       ", blockSize=" + std::to_string(blockSize) + "\n" +
                       std::string((dataBytes + blockSize - 1) / blockSize, '.') + " OK.\n";
    // Only cuts shorter than the declared data size get the line naming how many bytes are
    // missing.
    if (dataBytes < declared) {
      expectedConsole += "The data ends " + std::to_string(declared - dataBytes) +
                         " bytes short of its declared size; what is there was converted.\n";
    }
    expectedFiles[name + ".voc"] = cut;
    // The .s16 fixture holds the whole recording's samples, so each cut's result is the header for
    // its size followed by the first pcmBytes bytes of those samples.
    expectedFiles[name + ".wav"] =
        pcmHeaderFor(static_cast<uint32_t>(pcmBytes), static_cast<uint16_t>(channels)) +
        samples.substr(0, pcmBytes);
  }
  EXPECT_EQ(run.output, expectedConsole);
  const std::map<std::string, std::string> files = dir.files();
  // Comparing the counts catches any extra file, such as a leftover temporary, that the loop below
  // would miss.
  EXPECT_EQ(files.size(), expectedFiles.size());
  for (const auto& [name, bytes] : expectedFiles) {
    const auto found = files.find(name);
    ASSERT_NE(found, files.end()) << name;
    EXPECT_EQ(found->second, bytes) << name;
  }
}

// Mono with small blocks, and stereo with an odd number of frames in its cuts.
INSTANTIATE_TEST_SUITE_P(Recordings, TruncationSweep,
                         testing::Values("ffmpeg_list_128", "sox_stereo"));

}  // namespace
}  // namespace korvane
