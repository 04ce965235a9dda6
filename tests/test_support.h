#ifndef KORVANE_TESTS_TEST_SUPPORT_H_
#define KORVANE_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/version.h"
#include "outcome/outcome.h"
#include "platform/file_io.h"

namespace korvane {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
std::string readFixture(const std::string& name);

// The banner korvane prints first on every run.
inline const std::string kBanner =
    "Korvane " KORVANE_VERSION " - MS ADPCM to 16-bit linear PCM wave converter\n";

// The block data of a real sox recording (sox_short.wav), for hand-made containers.
std::string soxBlocks();

// A fresh directory under TMPDIR, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Every file below the directory, by relative path, with its bytes.
  std::map<std::string, std::string> files() const;

 private:
  std::string path_;
};

// The folder of the in-process tests of a recording's names: "a.wav", a short recording
// (sox_short.wav), and beside it "notes.txt", a user's file that no run may touch.
using Files = std::map<std::string, std::string>;
Files shortRecordingOriginal();
Files shortRecordingConverted();
// Whether the original stands under one of its two names, and the user's file as it was.
bool shortRecordingKept(const Files& files);
// The folder in words, so that a difference reads at a glance: each name with what it holds.
std::string saidOf(const Files& files);

// The renames a file system offers, as the in-process tests' disks answer: all of them (ext4);
// links, but neither a rename that refuses to replace nor an exchange, so that a run links and
// unlinks; neither links nor an exchange (vfat); none of the three, so that a run claims a name
// before it renames onto it (FUSE).
enum class Renames { kAll, kLinkThenUnlink, kNoLinks, kClaims };
const char* nameOf(Renames renames);
// Whether a disk offering `renames` answers kUnsupported for that call.
bool refusingRenameUnsupported(Renames renames);
bool linksUnsupported(Renames renames);
// Where there are no links, a file made without a name cannot be named: it is made by name.
bool unnamedFilesUnsupported(Renames renames);
// What a disk of such a kind answers a making of a file without a name.
platform::Created madeOnlyByName();
bool exchangeUnsupported(Renames renames);

// Events that go unheard, for a conversion run in process.
class QuietEvents : public ConversionEvents {
 public:
  void started(const std::string&, const std::string&) override {}
  void leftoverRemoved(const std::string&) override {}
  void decoding(uint64_t, unsigned) override {}
  void blocksWritten(uint64_t) override {}
};

struct RunResult {
  std::string output;     // standard output, lines ended by "\n" on every system
  std::string rawOutput;  // as the process wrote it ("\r\n" on Windows)
  int exitStatus;         // -1 when the process did not exit normally
  std::string summary;    // runKorvane: the closing line of counts, taken out of `output`
};

// Runs `argv` (argv[0] a path, or a name looked up in PATH) in `directory` and collects its
// standard output. A file-size limit, when given, is set in the child only, SIGXFSZ left as the
// caller has it, as a shell's `ulimit -f` does (POSIX only).
RunResult runCommand(const std::string& directory, const std::vector<std::string>& argv,
                     std::optional<uint64_t> fileSizeLimit = std::nullopt);

// Takes korvane's closing line of counts ("3 converted, 1 refused, 2 left alone.") off the end
// of `console` and returns it; "" where there is none. So a test of the files' lines is not a
// test of the counts as well.
std::string takeSummary(std::string& console);

// Runs the built korvane with `args`; its closing line of counts goes to `summary`.
RunResult runKorvane(const std::string& directory, const std::vector<std::string>& args,
                     std::optional<uint64_t> fileSizeLimit = std::nullopt);

// Offsets in a well-formed WAVE file, found by a plain chunk walk of the test's own.
size_t dataOffsetOf(const std::string& wave);
size_t blockAlignOf(const std::string& wave);
size_t channelsOf(const std::string& wave);
uint32_t rateOf(const std::string& wave);

// What korvane makes of `decoded`, 16-bit samples of `channels` interleaved channels at `rate`:
// each channel resampled to 8000 Hz, rounded and interleaved again.
std::string resampleDecoded(const std::string& decoded, uint32_t rate, size_t channels);
// The data chunk's declared size, or what the file holds after its header where that is less.
size_t dataSizeOf(const std::string& wave);

// The 46-byte header korvane writes in front of `dataBytes` bytes of samples of `channels`
// interleaved channels.
std::string pcmHeaderFor(uint32_t dataBytes, uint16_t channels = 1);

// The console text korvane prints: the line that opens a file, the block line, the dots, and
// all three lines of a converted file whose original bytes are `original`.
std::string converting(const std::string& in, const std::string& out);
std::string curTell(size_t offset, size_t blockSize);
std::string dots(size_t count);
size_t blocksIn(size_t bytes, size_t blockSize);
std::string convertedLines(const std::string& in, const std::string& out,
                           const std::string& original);

// What korvane should make of a fixture: its header, then ffmpeg's decode, resampled to 8000 Hz
// where the fixture's rate is another.
std::string expectedOutput(const std::string& fixture);

// Little-endian field writers for hand-made inputs.
std::string le16(uint16_t value);
std::string le32(uint32_t value);

// An MS ADPCM WAVE file: a RIFF header, a format chunk of `fmtSize` body bytes (50 for MS
// ADPCM; its fields are cut or zero-padded to that), the chunks in `between`, then "data" with
// `data`.
struct WaveLayout {
  uint16_t formatTag = 2;
  uint16_t channels = 1;
  uint32_t sampleRate = 8000;
  uint16_t blockAlign = 256;
  uint16_t bitsPerSample = 4;
  uint32_t fmtSize = 50;
  std::string between;
  std::string data;
};
std::string makeWave(const WaveLayout& layout);

// A long recording made of a fixture's blocks repeated `times` times and then a block cut
// short, at the fixture's rate, and korvane's expected result for it, built from ffmpeg's decode
// of the fixture (resampled as korvane resamples it).
// Blocks of 7 bytes hold 2 samples each: a small file that prints a great many dots, so that a
// console nobody reads fills up and holds korvane in the middle of writing its result.
std::string manyTinyBlocks();

struct LongRecording {
  std::string wave;
  std::string converted;
};
// The fixture's whole blocks `times` over, then its first block cut short.
LongRecording longRecording(const std::string& fixture, int times);
// `wholeBlocks` of the fixture's blocks, taken in turn, then the next one cut short.
LongRecording recordingOfBlocks(const std::string& fixture, size_t wholeBlocks);
std::string chunk(const std::string& id, const std::string& body);

// What a whole result carries after its data until it is under its recording's name, written by
// Korvane's own mark codec: `recordingName`, then the mark naming the file `original` of
// `directory` as it is now.
std::string trailerNaming(const std::string& directory, const std::string& original,
                          const std::string& recordingName);

}  // namespace korvane

#endif  // KORVANE_TESTS_TEST_SUPPORT_H_
