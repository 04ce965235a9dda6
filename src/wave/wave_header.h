#ifndef KORVANE_WAVE_WAVE_HEADER_H_
#define KORVANE_WAVE_WAVE_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_io.h"

namespace korvane {

// The fields of an input's RIFF header, its format chunk and its "data" chunk header, under the
// names the WAVE format gives them.
struct WaveHeader {
  char riffId[4];
  uint32_t riffSize;
  char waveId[4];
  char fmtId[4];
  uint32_t fmtSize;

  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
  uint16_t wSamplesPerBlock;

  char chunkId[4];
  uint32_t chunkSize;
  // The data chunk's size: chunkSize, or for RF64 the 64-bit size its "ds64" chunk gives.
  uint64_t dataSize;
};

enum class HeaderStatus { kFound, kNoWave, kReadFailed };

// Where the headers of almost every recording lie: the bytes read at once to walk its chunks.
inline constexpr size_t kHeadersBytes = 4096;

// Where the parser reads an input's bytes: `readAt` puts up to `length` bytes from `offset`
// into `buffer` and returns how many there were (fewer at the input's end), or -1 when the
// input cannot be read. The parser reads only the few bytes of each chunk header, wherever
// they are: from an open file or from bytes in memory alike.
struct ByteSource {
  const void* context;
  long (*readAt)(const void* context, uint8_t* buffer, size_t length, uint64_t offset);
};

// Parses the RIFF (or RF64) header and walks its chunks to the first "fmt " and then the first
// "data" after it, whatever stands between. On kFound, `dataOffset` is where the first block
// begins.
HeaderStatus parseWaveHeaders(const ByteSource& source, WaveHeader& header, uint64_t& dataOffset);

// The same over the open input `file` (on kReadFailed, the system's words for why go to
// `whyUnread` where one is given), and over `size` bytes in memory.
HeaderStatus readWaveHeaders(const platform::Readable& file, WaveHeader& header,
                             uint64_t& dataOffset, std::string* whyUnread = nullptr);
HeaderStatus parseWaveHeaders(const uint8_t* bytes, size_t size, WaveHeader& header,
                              uint64_t& dataOffset);

// Whether the format chunk describes 4-bit MS ADPCM, mono or stereo, whose blocks can hold a
// block header.
bool isMsAdpcm(const WaveHeader& header);

// Where the audio ends: at the end of the data chunk, whatever follows it (a tag, a chunk, a
// pad byte). Only a recorder that stopped without finishing its header leaves a size of 0 or
// one past the end of the file; then the audio runs to the end of the file.
uint64_t findDataEnd(const WaveHeader& header, uint64_t dataOffset, uint64_t fileSize);

// How many bytes the data chunk declares past the end of the file: a copy or a download cut
// short. 0 where it fits, and where the size is the 0 or the all-ones that a recorder writes
// when it cannot know the size (a pipe, a recording not finished).
uint64_t findDataShortfall(const WaveHeader& header, uint64_t dataOffset, uint64_t fileSize);

// The least format chunk that holds every field up to wBitsPerSample.
inline constexpr uint32_t kMinFmtSize = 16;

inline constexpr size_t kPcmHeaderBytes = 46;
// What the RIFF size of a result counts beyond its sample bytes.
inline constexpr uint32_t kPcmRiffSizeOverData = kPcmHeaderBytes - 8;
inline constexpr uint32_t kPcmSampleRate = 8000;

// The 46-byte header of the 16-bit PCM output made from `input`, with its channel count.
void pcmHeader(const WaveHeader& input, uint32_t riffSize, uint32_t dataBytes,
               uint8_t out[kPcmHeaderBytes]);

// Whether `header` is one that pcmHeader() makes, for a whole file of `fileSize` bytes.
bool isWholePcmResult(const uint8_t header[kPcmHeaderBytes], uint64_t fileSize);

}  // namespace korvane

#endif  // KORVANE_WAVE_WAVE_HEADER_H_
