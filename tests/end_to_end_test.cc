// Runs the built korvane in scratch directories and checks the console text and every file.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pipeline/decode_data.h"
#include "resample/resampler.h"
#include "test_support.h"

namespace korvane {
namespace {

// The expected decode of soxBlocks().
std::string soxSamples() {
  return readFixture("sox_short.s16");
}

TEST(EndToEnd, EveryChunkBeforeDataIsSkippedWithItsPadByte) {
  ScratchDir dir;
  WaveLayout layout;
  layout.data = soxBlocks();
  layout.between = chunk("fact", le32(2500)) + chunk("odd ", "abc") + chunk("LIST", "INFOxyz!");
  for (int i = 0; i < 30; ++i)
    layout.between += chunk("junk", std::string(static_cast<size_t>(i), 'j'));
  const std::string original = makeWave(layout);
  writeFile(dir / "a.wav", original);
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines("a.wav", "a.pcm", original));
  EXPECT_EQ(readFile(dir / "a.wav"), pcmHeaderFor(5000) + soxSamples());
}

struct DataEndRow {
  std::string what;
  std::string data;   // the data chunk's body
  int32_t declared;   // its declared size, -1 for the body's own size
  std::string after;  // what follows the body
  size_t audioBytes;  // how much of data + after is audio
};

void PrintTo(const DataEndRow& row, std::ostream* os) {
  *os << row.what;
}

class DataEnd : public testing::TestWithParam<DataEndRow> {};

// Only the data chunk is audio, whatever follows it; the audio runs to the end of the file only
// when the size cannot be right (0, or past the end), as recorders that never finished their
// header leave it.
TEST_P(DataEnd, AudioIsTheDataChunkUnlessItsSizeCannotBeRight) {
  const DataEndRow& row = GetParam();
  WaveLayout layout;
  layout.data = row.data;
  std::string original = makeWave(layout) + row.after;
  if (row.declared >= 0) {
    original.replace(dataOffsetOf(original) - 4, 4, le32(static_cast<uint32_t>(row.declared)));
  }
  const std::string audio = (row.data + row.after).substr(0, row.audioBytes);
  // The same blocks alone, sized honestly, must decode to the same samples.
  WaveLayout alone;
  alone.data = audio;
  ScratchDir dir;
  writeFile(dir / "a.wav", original);
  writeFile(dir / "b.wav", makeWave(alone));
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output.substr(0, kBanner.size() + converting("a.wav", "a.pcm").size() +
                                     curTell(78, 256).size() + blocksIn(audio.size(), 256) + 5),
            kBanner + converting("a.wav", "a.pcm") + curTell(78, 256) +
                dots(blocksIn(audio.size(), 256)) + " OK.\n");
  EXPECT_EQ(readFile(dir / "a.wav"), readFile(dir / "b.wav"));
  EXPECT_EQ(readFile(dir / "a.voc"), original);
}

std::vector<DataEndRow> dataEndRows() {
  const std::string blocks = soxBlocks();  // 5 blocks of 256 bytes
  const std::string list = chunk("LIST", "INFOISFT" + le32(6) + "Lavf!!");
  const std::string odd = blocks.substr(0, 1001);
  // An ID3v1 tag is 128 bytes that tagging tools append: "TAG", then title, artist, album...
  const std::string id3v1 = "TAG" + std::string("Safe keeping") + std::string(113, '\0');
  const std::string id3v2 = "ID3\x04\x00\x00" + std::string("\x00\x00\x00\x1e", 4) + "TIT2" +
                            std::string("\x00\x00\x00\x0d\x00\x00\x03", 7) + "Safe keeping" +
                            std::string(11, '\0');
  return {
      {"ListAfterData", blocks, -1, list, blocks.size()},
      {"CueAfterOddDataAndItsPadByte", odd, -1, std::string(1, '\0') + chunk("cue ", "abcd"),
       odd.size()},
      {"OddDataWithItsPadByteLast", odd, -1, std::string(1, '\0'), odd.size()},
      {"Id3v1TagAfterData", blocks, -1, id3v1, blocks.size()},
      {"Id3v2TagAfterData", blocks, -1, id3v2, blocks.size()},
      {"ListSizedOneTooBig", blocks, -1, "LIST" + le32(5) + "abcd", blocks.size()},
      {"ZeroBytesAfterData", blocks, -1, std::string(4096, '\0'), blocks.size()},
      {"UnprintableIdentifierAfterData", blocks, -1, "LI\x01T" + le32(4) + "abcd", blocks.size()},
      {"FewerThanAChunkHeaderAfterData", blocks, -1, "LIST", blocks.size()},
      {"SizeShortOfTheFileWithNothingAfterIt", blocks, 512, "", 512},
      {"SizeZeroRunsToTheEnd", blocks, 0, "", blocks.size()},
      {"SizeZeroWithATagRunsToTheEnd", blocks, 0, id3v1, blocks.size() + id3v1.size()},
      {"SizePastTheEndRunsToTheEnd", blocks, 100000, "", blocks.size()},
      {"SizeOneByteTooBigRunsToTheEnd", blocks, static_cast<int32_t>(blocks.size() + 1), "",
       blocks.size()},
  };
}

INSTANTIATE_TEST_SUITE_P(Layouts, DataEnd, testing::ValuesIn(dataEndRows()),
                         [](const auto& info) { return info.param.what; });

struct ChunkLayoutRow {
  std::string what;
  std::string riffId;
  std::string chunks;  // everything after "WAVE"
  bool converted;      // else refused as no wave file
};

void PrintTo(const ChunkLayoutRow& row, std::ostream* os) {
  *os << row.what;
}

class ChunkLayouts : public testing::TestWithParam<ChunkLayoutRow> {};

// The format chunk is found by its name wherever it stands before the data, and RF64 sizes come
// from "ds64"; each converts to exactly what the plain layout of the same blocks converts to.
TEST_P(ChunkLayouts, FormatAndDataAreFoundByName) {
  const ChunkLayoutRow& row = GetParam();
  WaveLayout plain;
  plain.data = soxBlocks();
  const std::string reference = makeWave(plain);
  const std::string original = row.riffId + le32(0xFFFFFFFF) + "WAVE" + row.chunks;
  ScratchDir dir;
  writeFile(dir / "a.wav", original);
  writeFile(dir / "b.wav", reference);
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  const std::string head = kBanner + converting("a.wav", "a.pcm");
  if (!row.converted) {
    EXPECT_EQ(run.output.substr(0, head.size() + 14), head + "No wave file.\n");
    EXPECT_EQ(readFile(dir / "a.wav"), original);
    EXPECT_FALSE(fileExists(dir / "a.voc"));
    return;
  }
  EXPECT_EQ(run.output.substr(0, head.size()), head);
  EXPECT_EQ(readFile(dir / "a.wav"), readFile(dir / "b.wav"));
  EXPECT_EQ(readFile(dir / "a.voc"), original);
}

std::vector<ChunkLayoutRow> chunkLayoutRows() {
  WaveLayout plain;
  plain.data = soxBlocks();
  const std::string reference = makeWave(plain);
  const std::string fmt = chunk("fmt ", reference.substr(20, 50));
  const std::string data = chunk("data", soxBlocks());
  const std::string junk = chunk("JUNK", std::string(28, '\0'));
  const std::string bext = chunk("bext", std::string(602, 'b'));
  const std::string list = chunk("LIST", "INFOISFT" + le32(5) + "Lavf\0");
  const uint64_t size = soxBlocks().size();
  auto ds64 = [](uint64_t dataSize) {
    return chunk("ds64", le32(0xFFFFFFFF) + le32(0) + le32(static_cast<uint32_t>(dataSize)) +
                             le32(static_cast<uint32_t>(dataSize >> 32)) + le32(0) + le32(0) +
                             le32(0));
  };
  const std::string rf64Data = "data" + le32(0xFFFFFFFF) + soxBlocks();
  const std::string tag = "TAG" + std::string(125, 'x');
  return {
      {"JunkBeforeFmt", "RIFF", junk + fmt + data, true},
      {"BextAndListBeforeFmt", "RIFF", bext + list + fmt + list + data, true},
      {"OddChunkWithPadBeforeFmt", "RIFF", chunk("odd ", "abc") + fmt + data, true},
      {"SecondFmtIsIgnored", "RIFF", fmt + chunk("fmt ", std::string(50, '\0')) + data, true},
      {"DataBeforeFmt", "RIFF", data + fmt, false},
      {"NoFmtAtAll", "RIFF", junk + data, false},
      {"Rf64WithDs64", "RF64", ds64(size) + fmt + rf64Data + tag, true},
      {"Bw64WithDs64", "BW64", ds64(size) + fmt + rf64Data + tag, true},
      {"Rf64Ds64SizePastTheEndRunsToTheEnd", "RF64", ds64(size << 33) + fmt + rf64Data, true},
      {"Rf64WithoutDs64RunsToTheEnd", "RF64", fmt + rf64Data, true},
      {"Rf64SizeInTheDataHeaderItself", "RF64", ds64(7) + fmt + data, true},
      {"RifxIsNoWave", "RIFX", fmt + data, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChunkLayouts, testing::ValuesIn(chunkLayoutRows()),
                         [](const auto& info) { return info.param.what; });

// Offsets past 2 and 4 GiB, where a 32-bit offset or size_t would wrap: the data stands after a
// sparse chunk that far into the file (no disk is spent on it), in a plain RIFF and in RF64.
TEST(EndToEnd, DataPastTwoAndFourGibIsFoundAndConverted) {
  WaveLayout plain;
  plain.data = soxBlocks();
  const std::string reference = makeWave(plain);
  const std::string fmt = chunk("fmt ", reference.substr(20, 50));
  const uint32_t kJunkSizes[] = {0x7FFFFFE0, 0x80000000, 0xFFFFFFF0};
  for (const uint32_t junkSize : kJunkSizes) {
    for (const std::string riffId : {"RIFF", "RF64"}) {
      SCOPED_TRACE(riffId + " with a chunk of " + std::to_string(junkSize) + " bytes");
      ScratchDir dir;
      writeFile(dir / "b.wav", reference);
      const std::string head = riffId + le32(0xFFFFFFFF) + "WAVE" + fmt + "JUNK" + le32(junkSize);
      const std::string tail = chunk("data", soxBlocks());
      const uint64_t dataAt = uint64_t{head.size()} + junkSize;
      {
        std::ofstream out(dir / "a.wav", std::ios::binary);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        out.seekp(static_cast<std::streamoff>(dataAt));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.good());
      }
      const RunResult run = runKorvane(dir.path(), {"?.wav"});
      EXPECT_EQ(run.output.substr(0, kBanner.size() + converting("a.wav", "a.pcm").size()),
                kBanner + converting("a.wav", "a.pcm"));
      EXPECT_EQ(readFile(dir / "a.wav"), readFile(dir / "b.wav")) << run.output;
      EXPECT_EQ(std::filesystem::file_size(dir / "a.voc"), dataAt + tail.size());
    }
  }
}

// A read holds whole blocks, decoded in pieces by both threads; the block cut short at the end
// is decoded with the last piece wherever the read's last whole block falls in its piece.
TEST(EndToEnd, BlockCutShortIsDecodedAfterAnyNumberOfWholeBlocks) {
  for (const char* fixture : {"ffmpeg_list_1024", "ffmpeg_stereo", "sndfile_48k_stereo"}) {
    const std::string wave = readFixture(std::string(fixture) + ".wav");
    const size_t perRead =
        readBytesFor(blockAlignOf(wave), channelsOf(wave), rateOf(wave)) / blockAlignOf(wave);
    for (size_t extra = 0; extra <= 33; ++extra) {
      SCOPED_TRACE(std::string(fixture) + " + " + std::to_string(extra));
      const LongRecording recording = recordingOfBlocks(fixture, perRead + extra);
      ScratchDir dir;
      writeFile(dir / "long.wav", recording.wave);
      runKorvane(dir.path(), {"long.wav"});
      ASSERT_EQ(readFile(dir / "long.wav"), recording.converted);
    }
  }
}

struct RefusalRow {
  std::string what;
  std::string content;
  std::string message;
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
  *os << row.what;
}

std::vector<RefusalRow> refusals() {
  const std::string sox = readFixture("sox_short.wav");
  const std::string noWave = "No wave file.\n";
  const std::string notAdpcm = "Wave file is not MS ADPCM format.\n";
  WaveLayout pcm;
  pcm.formatTag = 1;
  pcm.bitsPerSample = 16;
  pcm.fmtSize = 16;
  pcm.blockAlign = 2;
  pcm.data = std::string(100, '\0');
  WaveLayout ima;
  ima.formatTag = 0x11;
  ima.fmtSize = 20;
  ima.data = soxBlocks();
  WaveLayout tinyBlocks;
  tinyBlocks.blockAlign = 6;
  tinyBlocks.data = soxBlocks();
  WaveLayout tinyStereoBlocks;
  tinyStereoBlocks.channels = 2;
  tinyStereoBlocks.blockAlign = 13;
  tinyStereoBlocks.data = soxBlocks();
  WaveLayout threeChannels;
  threeChannels.channels = 3;
  threeChannels.data = soxBlocks();
  WaveLayout aLaw;
  aLaw.formatTag = 6;
  aLaw.bitsPerSample = 8;
  aLaw.fmtSize = 18;
  aLaw.blockAlign = 1;
  aLaw.data = std::string(100, '\xd5');
  WaveLayout cdAudio = pcm;
  cdAudio.sampleRate = 44100;
  cdAudio.channels = 2;
  cdAudio.blockAlign = 4;
  WaveLayout unknownTag = ima;
  unknownTag.formatTag = 0x1234;
  WaveLayout noData;
  noData.data = "";
  std::string withoutData = makeWave(noData);
  withoutData.resize(withoutData.size() - 8);
  return {
      {"TextFile", "just some text, not a recording\n", noWave},
      {"EmptyFile", "", noWave},
      {"Rifx", "RIFX" + sox.substr(4), noWave},
      {"LowerCaseRiff", "riff" + sox.substr(4), noWave},
      {"Avi", sox.substr(0, 8) + "AVI " + sox.substr(12), noWave},
      {"EndsInsideRiffHeader", sox.substr(0, 19), noWave},
      {"EndsInsideFormatFields", sox.substr(0, 39), noWave},
      {"EndsBeforeDataHeader", sox.substr(0, 85), noWave},
      {"NoDataChunk", withoutData, noWave},
      {"PcmAtKorvanesRateIsCalledConverted", makeWave(pcm),
       notAdpcm + "It holds 16-bit PCM, 8000 Hz, 1 channel: already converted?\n"},
      {"PcmAtAnotherRateIsOnlyDescribed", makeWave(cdAudio),
       notAdpcm + "It holds 16-bit PCM, 44100 Hz, 2 channels.\n"},
      {"ImaAdpcm", makeWave(ima), notAdpcm + "It holds IMA ADPCM, 8000 Hz, 1 channel.\n"},
      {"ALaw", makeWave(aLaw), notAdpcm + "It holds A-law, 8000 Hz, 1 channel.\n"},
      {"UnknownFormatTag", makeWave(unknownTag),
       notAdpcm + "It holds format 0x1234, 8000 Hz, 1 channel.\n"},
      {"BlockAlignBelowAHeader", makeWave(tinyBlocks),
       notAdpcm + "It holds 4-bit MS ADPCM, 8000 Hz, 1 channel.\n"},
      {"StereoBlockAlignBelowItsHeader", makeWave(tinyStereoBlocks),
       notAdpcm + "It holds 4-bit MS ADPCM, 8000 Hz, 2 channels.\n"},
      {"ThreeChannels", makeWave(threeChannels),
       notAdpcm + "It holds 4-bit MS ADPCM, 8000 Hz, 3 channels.\n"},
  };
}

class Refusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(Refusals, AreReportedAndLeaveTheFileAlone) {
  ScratchDir dir;
  writeFile(dir / "x.wav", GetParam().content);
  const RunResult run = runKorvane(dir.path(), {"x.wav"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kBanner + converting("x.wav", "x.pcm") + GetParam().message);
  const std::map<std::string, std::string> expected = {{"x.wav", GetParam().content}};
  EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Refusals, testing::ValuesIn(refusals()),
                         [](const auto& info) { return info.param.what; });

TEST(EndToEnd, SecondRunChangesNoFile) {
  ScratchDir dir;
  writeFile(dir / "a.wav", readFixture("sox_short.wav"));
  runKorvane(dir.path(), {"*.wav"});
  const std::map<std::string, std::string> before = dir.files();
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "Wave file is not MS ADPCM format.\nIt holds 16-bit PCM, 8000 Hz, "
                            "1 channel: already converted?\n");
  EXPECT_EQ(dir.files(), before);
}

struct NamingRow {
  std::string what;
  std::string file;     // where the recording lies
  std::string pattern;  // what korvane is given
  std::string in;       // the paths it prints
  std::string out;
  std::string backup;  // where the original is kept
};

void PrintTo(const NamingRow& row, std::ostream* os) {
  *os << row.what;
}

class Naming : public testing::TestWithParam<NamingRow> {};

TEST_P(Naming, ResultTakesTheNameAndTheOriginalItsBackupName) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "sub"));
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / GetParam().file, original);
  const RunResult run = runKorvane(dir.path(), {GetParam().pattern});
  EXPECT_EQ(run.output, kBanner + convertedLines(GetParam().in, GetParam().out, original));
  const std::map<std::string, std::string> expected = {
      {GetParam().file, expectedOutput("sox_short")}, {GetParam().backup, original}};
  EXPECT_EQ(dir.files(), expected);
}

const NamingRow kNamingRows[] = {
    // Its temporary name would be its own, so it goes through another.
    NamingRow{"PcmMatch", "x.pcm", "x.pcm", "x.pcm", "x.pcm.tmp", "x.voc"},
    // '\' ends a directory on the file system too, and is printed as typed.
    NamingRow{"Backslash", "sub/x.wav", "sub\\x.wav", "sub\\x.wav", "sub\\x.pcm", "sub/x.voc"},
#ifndef _WIN32
    // Elsewhere than Windows, where it would name a drive, "C:" is part of the name.
    NamingRow{"DriveLikePrefixIsText", "C:snd.wav", "C:snd.wav", "C:snd.wav", "C:snd.pcm",
              "C:snd.voc"},
#endif
    NamingRow{"DotsInName", "sub/a.b.wav", "sub/*.WAV", "sub/a.b.wav", "sub/a.b.pcm",
              "sub/a.b.voc"},
    NamingRow{"NoExtension", "noext", "noext", "noext", "noext.pcm", "novoc"},
    NamingRow{"ShortName", "ab", "a?", "ab", "ab.pcm", "ab.voc"}};

INSTANTIATE_TEST_SUITE_P(Paths, Naming, testing::ValuesIn(kNamingRows),
                         [](const auto& info) { return info.param.what; });

TEST(EndToEnd, OutputBeyondTheWaveSizeLimitIsRefused) {
  ScratchDir dir;
  // A sparse input of 1.2 GB would decode to more than 4 GiB of samples.
  WaveLayout layout;
  const std::string head = makeWave(layout);
  writeFile(dir / "big.wav", head);
  std::filesystem::resize_file(dir / "big.wav", 1200000000);
  const RunResult run = runKorvane(dir.path(), {"big.wav"});
  EXPECT_EQ(run.output, kBanner + converting("big.wav", "big.pcm") +
                            "Output of 'big.wav' is too large for a wave file!\a\n");
  EXPECT_FALSE(fileExists(dir / "big.pcm"));
  EXPECT_FALSE(fileExists(dir / "big.voc"));
}

TEST(EndToEnd, ReadOnlyInputIsConvertedAndItsResultStaysReadOnly) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  const std::string original = readFixture("sox_stereo.wav");
  writeFile(dir / "a.wav", original);
  fs::permissions(dir / "a.wav",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines("a.wav", "a.pcm", original));
  EXPECT_EQ(readFile(dir / "a.wav"), expectedOutput("sox_stereo"));
  EXPECT_EQ(readFile(dir / "a.voc"), original);
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  EXPECT_EQ(fs::status(dir / "a.wav").permissions() & writable, fs::perms::none);
  EXPECT_EQ(fs::status(dir / "a.voc").permissions() & writable, fs::perms::none);
}

// Archives are sorted and kept by date: the result takes the recording's modification time, as
// gzip's output does, and the backup keeps it as the original it is.
TEST(EndToEnd, ResultKeepsTheRecordingsModificationTime) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  const std::string original = readFixture("sox_stereo.wav");
  writeFile(dir / "a.wav", original);
  const fs::file_time_type recorded =
      fs::last_write_time(dir / "a.wav") - std::chrono::hours(24 * 900);
  fs::last_write_time(dir / "a.wav", recorded);
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines("a.wav", "a.pcm", original));
  EXPECT_EQ(readFile(dir / "a.wav"), expectedOutput("sox_stereo"));
  EXPECT_EQ(fs::last_write_time(dir / "a.wav"), recorded);
  EXPECT_EQ(fs::last_write_time(dir / "a.voc"), recorded);
}

#if defined(_WIN32)
// Names are compared as the file system compares them: regardless of letter case. "A.PCM" is
// its own temporary name, and "b.VOC" its own backup name.
TEST(EndToEnd, LetterCaseIsComparedAsWindowsDoes) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "A.PCM", original);
  writeFile(dir / "b.VOC", original);
  const RunResult run = runKorvane(dir.path(), {"*"});
  EXPECT_EQ(run.output, kBanner + convertedLines("A.PCM", "A.pcm.tmp", original) +
                            converting("b.VOC", "b.pcm") +
                            "Backup of 'b.VOC' would be the file itself!\a\n");
  const std::map<std::string, std::string> expected = {
      {"A.PCM", expectedOutput("sox_short")}, {"A.voc", original}, {"b.VOC", original}};
  EXPECT_EQ(dir.files(), expected);
}

// Another program holding the recording open with a share mode that keeps others out, for
// reading alone or for writing: the run cannot tell which, and says only what it saw.
// Seen before any decoding: a reader that shares reading and writing but not the rename would
// otherwise keep the finished result from the recording's name.
TEST(EndToEnd, RecordingHeldOpenByAnotherProgramIsSaidSo) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  const struct {
    DWORD access;
    DWORD share;
  } kHolds[] = {{GENERIC_READ, 0},
                {GENERIC_WRITE, 0},
                {GENERIC_READ, FILE_SHARE_READ},
                {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE}};
  for (const auto& hold : kHolds) {
    SCOPED_TRACE("access " + std::to_string(hold.access) + ", share " + std::to_string(hold.share));
    const HANDLE held = CreateFileA((dir / "a.wav").c_str(), hold.access, hold.share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult run = runKorvane(dir.path(), {"a.wav"});
    CloseHandle(held);
    EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                              "'a.wav' is open in another program that keeps others out (a "
                              "recording still going on?); it is left as it was. Run again once "
                              "it is closed.\a\n");
    const std::map<std::string, std::string> expected = {{"a.wav", original}};
    EXPECT_EQ(dir.files(), expected);
  }
}

// A whole-file lock of another program's covers the byte a run of Korvane locks, and is not
// taken for another run (which would leave the recording to a run that does not exist).
TEST(EndToEnd, WholeFileLockOfAnotherProgramIsNotTakenForARun) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  const HANDLE held = CreateFileA((dir / "a.wav").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OVERLAPPED whole = {};
  ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
  const RunResult run = runKorvane(dir.path(), {"a.wav"});
  UnlockFileEx(held, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(held);
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "'a.wav' is locked by another program; it is left as it was. Run "
                            "again once it is let go.\a\n");
  const std::map<std::string, std::string> expected = {{"a.wav", original}};
  EXPECT_EQ(dir.files(), expected);
}

// A run of korvane held in the middle of writing: its console is a pipe of one page that
// nobody reads, and a recording of many tiny blocks prints far more dots than that.
struct HeldRun {
  PROCESS_INFORMATION process;
  HANDLE console;  // the pipe's read end
};

HeldRun startHeld(const ScratchDir& dir, const std::string& pattern) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd;
  HANDLE writeEnd;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 4096));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  HeldRun run = {{}, readEnd};
  std::string line = std::string("\"") + KORVANE_BINARY + "\" \"" + pattern + "\"";
  EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             dir.path().c_str(), &startup, &run.process));
  CloseHandle(writeEnd);
  return run;
}

// Waits until `path` exists, and then long enough for the console to fill.
bool waitUntilHeld(const std::string& path) {
  for (int i = 0; i < 20000; ++i) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      Sleep(200);
      return true;
    }
    Sleep(1);
  }
  return false;
}

// Kills the run outright (kill = true) or reads its console to the end; returns what was read.
std::string endHeld(HeldRun& run, bool kill) {
  if (kill) TerminateProcess(run.process.hProcess, 9);
  std::string console;
  char buffer[65536];
  DWORD got = 0;
  while (!kill && ReadFile(run.console, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    console.append(buffer, got);
  }
  WaitForSingleObject(run.process.hProcess, INFINITE);
  CloseHandle(run.process.hProcess);
  CloseHandle(run.process.hThread);
  CloseHandle(run.console);
  return console;
}

// A read-only recording's temporary stays removable until the result is in place: held in the
// middle of writing and killed outright there, the run leaves a temporary that is not
// read-only, and the next run takes it for what it is and finishes.
TEST(EndToEnd, ReadOnlyRecordingKilledMidWriteIsFinishedByTheNextRun) {
  ScratchDir dir;
  const std::string original = manyTinyBlocks();
  writeFile(dir / "a.wav", original);
  ASSERT_TRUE(SetFileAttributesA((dir / "a.wav").c_str(), FILE_ATTRIBUTE_READONLY));
  HeldRun run = startHeld(dir, "a.wav");
  const bool held = waitUntilHeld(dir / "a.pcm");
  const DWORD attributes = GetFileAttributesA((dir / "a.pcm").c_str());
  endHeld(run, true);
  ASSERT_TRUE(held) << "the run made no temporary";
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "read-only before it was in place";
  const RunResult again = runKorvane(dir.path(), {"a.wav"});
  EXPECT_NE(again.output.find("Removed the unfinished 'a.pcm' that an interrupted run left"),
            std::string::npos)
      << again.output;
  EXPECT_EQ(again.output.substr(again.output.size() - 5), " OK.\n");
  EXPECT_NE(GetFileAttributesA((dir / "a.wav").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(readFile(dir / "a.voc"), original);
  EXPECT_FALSE(fileExists(dir / "a.pcm"));
}

// An indexer, a virus scanner or a sync client opens every new file, often without sharing its
// rename: it is kept out of the temporary, which then goes into place as ever.
TEST(EndToEnd, ProgramOpeningTheNewTemporaryCannotKeepItFromItsName) {
  ScratchDir dir;
  const std::string original = manyTinyBlocks();
  writeFile(dir / "a.wav", original);
  HeldRun run = startHeld(dir, "a.wav");
  const bool held = waitUntilHeld(dir / "a.pcm");
  const HANDLE scanner =
      CreateFileA((dir / "a.pcm").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::string console = endHeld(run, false);
  if (scanner != INVALID_HANDLE_VALUE) CloseHandle(scanner);
  ASSERT_TRUE(held) << "the run made no temporary";
  EXPECT_EQ(scanner, INVALID_HANDLE_VALUE) << "the scanner held the temporary";
  const std::string end = " OK.\r\n1 converted, 0 refused, 0 left alone.\r\n";
  EXPECT_EQ(console.substr(console.size() - end.size()), end);
  EXPECT_EQ(readFile(dir / "a.voc"), original);
  EXPECT_FALSE(fileExists(dir / "a.pcm"));
}

// The run holds its folder: no program can move it away and put another in its place while
// the run looks its files up by path.
TEST(EndToEnd, FolderCannotBeSwappedWhileARunHoldsIt) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "rec"));
  const std::string original = manyTinyBlocks();
  writeFile(dir / "rec/a.wav", original);
  HeldRun run = startHeld(dir, "rec/*.wav");
  const bool held = waitUntilHeld(dir / "rec/a.pcm");
  const bool moved = MoveFileA((dir / "rec").c_str(), (dir / "rec.old").c_str()) != 0;
  const std::string console = endHeld(run, false);
  ASSERT_TRUE(held) << "the run made no temporary";
  EXPECT_FALSE(moved) << "the folder was renamed under the run";
  const std::string end = " OK.\r\n1 converted, 0 refused, 0 left alone.\r\n";
  EXPECT_EQ(console.substr(console.size() - end.size()), end);
  EXPECT_EQ(readFile(dir / "rec/a.voc"), original);
}

// "a.wav." can only be made through a path that Windows does not normalise (\\?\); its ANSI
// calls would act on "a.wav" instead. It is refused, and "a.wav" beside it converted as itself.
TEST(EndToEnd, NameEndingInADotIsRefusedAndTheFileBesideItUntouchedByIt) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  std::string unnormalised =
      "\\\\?\\" + std::filesystem::absolute(dir.path()).string() + "\\a.wav.";
  for (char& c : unnormalised) {
    if (c == '/') c = '\\';
  }
  const HANDLE file = CreateFileA(unnormalised.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, original.data(), static_cast<DWORD>(original.size()), &put, nullptr));
  CloseHandle(file);
  const RunResult run = runKorvane(dir.path(), {"a.wav*"});
  EXPECT_EQ(run.output, kBanner + convertedLines("a.wav", "a.pcm", original) +
                            converting("a.wav.", "a.wav.pcm") +
                            "'a.wav.' ends in a dot or a space, which Windows drops from every "
                            "name it is given: it is left alone. Rename it to convert it.\a\n");
  EXPECT_EQ(readFile(dir / "a.wav"), expectedOutput("sox_short"));
  EXPECT_EQ(readFile(dir / "a.voc"), original);
  // Only the same kind of path can remove it: the scratch folder's removal would not.
  EXPECT_TRUE(DeleteFileA(unnormalised.c_str())) << "a.wav. is gone or was changed";
}

// Hidden and system files are passed over by their attributes, whatever their names.
TEST(EndToEnd, HiddenAndSystemFilesAreNotMatched) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  for (const char* name : {"hidden.wav", "system.wav", "plain.wav"})
    writeFile(dir / name, original);
  ASSERT_TRUE(SetFileAttributesA((dir / "hidden.wav").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA((dir / "system.wav").c_str(), FILE_ATTRIBUTE_SYSTEM));
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output, kBanner + convertedLines("plain.wav", "plain.pcm", original));
  EXPECT_EQ(readFile(dir / "hidden.wav"), original);
  EXPECT_EQ(readFile(dir / "system.wav"), original);
}
#endif

TEST(EndToEnd, ConsoleLinesEndAsTheSystemEndsThem) {
  ScratchDir dir;
  const RunResult run = runKorvane(dir.path(), {});
#if defined(_WIN32)
  const std::string newline = "\r\n";
#else
  const std::string newline = "\n";
#endif
  EXPECT_EQ(run.rawOutput.substr(kBanner.size() - 1, newline.size()), newline);
}

}  // namespace
}  // namespace korvane
