#include "wave/wave_header.h"

#include <cstring>

#include "adpcm/decoder.h"
#include "platform/file_io.h"

namespace korvane {

namespace {

constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kFmtGroupBytes = 20;
constexpr size_t kChunkHeaderBytes = 8;
// The start of a "ds64" body: the RIFF size, the data size and the sample count, 64 bits each,
// and the length of a table of other sizes, which no audio chunk needs.
constexpr size_t kDs64Bytes = 28;
// What an RF64 file writes in a 32-bit size that its "ds64" chunk holds instead.
constexpr uint32_t kRf64SizeInDs64 = 0xFFFFFFFF;
constexpr uint16_t kMsAdpcmTag = 2;
constexpr uint16_t kPcmTag = 1;
// A format chunk shorter than this cannot hold wBitsPerSample.
constexpr uint32_t kPcmFmtSize = 18;

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Reads exactly `length` bytes at `offset`: kFound when all were there, kNoWave when the file
// ends first.
HeaderStatus readExactly(const ByteSource& source, uint8_t* buffer, size_t length,
                         uint64_t offset) {
  const long got = source.readAt(source.context, buffer, length, offset);
  if (got < 0) return HeaderStatus::kReadFailed;
  return static_cast<size_t>(got) == length ? HeaderStatus::kFound : HeaderStatus::kNoWave;
}

// RIFF pads every chunk body to an even length.
uint64_t paddedSize(uint32_t size) {
  return static_cast<uint64_t>(size) + (size & 1u);
}

}  // namespace

HeaderStatus readWaveHeaders(const platform::Readable& file, WaveHeader& header,
                             uint64_t& dataOffset, std::string* whyUnread) {
  // The headers of almost every recording lie in its first few KiB: where the caller has read
  // none of it yet, they are read once here, and the chunk walk's small reads are served from
  // there; any read past them goes to the file.
  struct Held {
    platform::Readable file;
    mutable std::string failure;
  };
  uint8_t prefix[kHeadersBytes];
  Held held{file, {}};
  if (file.start == nullptr) {
    const platform::Read got = platform::readAt(file.fd, prefix, sizeof prefix, 0);
    if (!got) {
      if (whyUnread != nullptr) *whyUnread = got.reason;
      return HeaderStatus::kReadFailed;
    }
    held.file = platform::Readable(file.fd, prefix, got.bytes);
  }
  const ByteSource source{
      &held, [](const void* context, uint8_t* buffer, size_t length, uint64_t offset) -> long {
        const Held& from = *static_cast<const Held*>(context);
        const platform::Read read = platform::readAt(from.file, buffer, length, offset);
        if (!read) {
          from.failure = read.reason;
          return -1;
        }
        return static_cast<long>(read.bytes);
      }};
  const HeaderStatus status = parseWaveHeaders(source, header, dataOffset);
  if (status == HeaderStatus::kReadFailed && whyUnread != nullptr) *whyUnread = held.failure;
  return status;
}

HeaderStatus parseWaveHeaders(const uint8_t* bytes, size_t size, WaveHeader& header,
                              uint64_t& dataOffset) {
  struct Memory {
    const uint8_t* bytes;
    size_t size;
  };
  const Memory memory{bytes, size};
  const ByteSource source{
      &memory, [](const void* context, uint8_t* buffer, size_t length, uint64_t offset) -> long {
        const Memory& m = *static_cast<const Memory*>(context);
        if (offset >= m.size) return 0;
        const size_t left = m.size - static_cast<size_t>(offset);
        const size_t count = length < left ? length : left;
        std::memcpy(buffer, m.bytes + offset, count);
        return static_cast<long>(count);
      }};
  return parseWaveHeaders(source, header, dataOffset);
}

HeaderStatus parseWaveHeaders(const ByteSource& source, WaveHeader& header, uint64_t& dataOffset) {
  header = WaveHeader{};
  uint8_t bytes[kDs64Bytes];
  HeaderStatus status = readExactly(source, bytes, kRiffHeaderBytes, 0);
  if (status != HeaderStatus::kFound) return status;
  std::memcpy(header.riffId, bytes, 4);
  header.riffSize = le32(bytes + 4);
  std::memcpy(header.waveId, bytes + 8, 4);
  const bool riff = std::memcmp(header.riffId, "RIFF", 4) == 0;
  // RF64 and BW64 keep their sizes of 4 GiB and more in a "ds64" chunk instead.
  const bool rf64 =
      std::memcmp(header.riffId, "RF64", 4) == 0 || std::memcmp(header.riffId, "BW64", 4) == 0;
  if ((!riff && !rf64) || std::memcmp(header.waveId, "WAVE", 4) != 0) {
    return HeaderStatus::kNoWave;
  }

  // Editors and broadcast tools put "JUNK", "bext" or "LIST" before "fmt "; every chunk is
  // skipped but the first "fmt " and the first "data" after it. Each step moves forward by at
  // least a chunk header, so the walk ends at the end of the file at the latest.
  uint64_t ds64DataSize = 0;
  bool haveDs64 = false;
  bool haveFmt = false;
  uint64_t offset = kRiffHeaderBytes;
  for (;;) {
    status = readExactly(source, bytes, kChunkHeaderBytes, offset);
    if (status != HeaderStatus::kFound) return status;
    char id[4];
    std::memcpy(id, bytes, 4);
    const uint32_t size = le32(bytes + 4);
    offset += kChunkHeaderBytes;
    if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFmt) return HeaderStatus::kNoWave;
      std::memcpy(header.chunkId, id, 4);
      header.chunkSize = size;
      header.dataSize = rf64 && haveDs64 && size == kRf64SizeInDs64 ? ds64DataSize : size;
      break;
    }
    if (std::memcmp(id, "fmt ", 4) == 0 && !haveFmt) {
      // Only as far as its size says: a field past it is absent (zero), not the next chunk's.
      std::memset(bytes, 0, kFmtGroupBytes);
      status = readExactly(source, bytes, size < kFmtGroupBytes ? size : kFmtGroupBytes, offset);
      if (status != HeaderStatus::kFound) return status;
      std::memcpy(header.fmtId, id, 4);
      header.fmtSize = size;
      header.wFormatTag = le16(bytes);
      header.nChannels = le16(bytes + 2);
      header.nSamplesPerSec = le32(bytes + 4);
      header.nAvgBytesPerSec = le32(bytes + 8);
      header.nBlockAlign = le16(bytes + 12);
      header.wBitsPerSample = le16(bytes + 14);
      header.cbSize = le16(bytes + 16);
      header.wSamplesPerBlock = le16(bytes + 18);
      haveFmt = true;
    } else if (rf64 && std::memcmp(id, "ds64", 4) == 0 && !haveDs64 && size >= kDs64Bytes) {
      status = readExactly(source, bytes, kDs64Bytes, offset);
      if (status != HeaderStatus::kFound) return status;
      ds64DataSize = le64(bytes + 8);
      haveDs64 = true;
    }
    offset += paddedSize(size);
  }
  dataOffset = offset;
  return HeaderStatus::kFound;
}

bool isMsAdpcm(const WaveHeader& header) {
  return header.wFormatTag == kMsAdpcmTag && header.wBitsPerSample == 4 &&
         header.fmtSize >= kMinFmtSize && header.nChannels >= 1 &&
         header.nChannels <= kMaxChannels &&
         header.nBlockAlign >= kBlockHeaderBytes * header.nChannels;
}

uint64_t findDataEnd(const WaveHeader& header, uint64_t dataOffset, uint64_t fileSize) {
  if (header.dataSize == 0 || header.dataSize > fileSize - dataOffset) return fileSize;
  return dataOffset + header.dataSize;
}

uint64_t findDataShortfall(const WaveHeader& header, uint64_t dataOffset, uint64_t fileSize) {
  const bool unknown = header.dataSize == 0 || header.dataSize == kRf64SizeInDs64;
  if (unknown || dataOffset > fileSize || header.dataSize <= fileSize - dataOffset) return 0;
  return dataOffset + header.dataSize - fileSize;
}

void pcmHeader(const WaveHeader& input, uint32_t riffSize, uint32_t dataBytes,
               uint8_t out[kPcmHeaderBytes]) {
  const uint16_t frameBytes = static_cast<uint16_t>(2 * input.nChannels);
  std::memcpy(out, "RIFF", 4);
  put32(out + 4, riffSize);
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, input.fmtId, 4);
  put32(out + 16, kPcmFmtSize);
  put16(out + 20, kPcmTag);
  put16(out + 22, input.nChannels);
  put32(out + 24, kPcmSampleRate);
  put32(out + 28, frameBytes * kPcmSampleRate);
  put16(out + 32, frameBytes);
  put16(out + 34, 16);
  put16(out + 36, 0);
  std::memcpy(out + 38, "data", 4);
  put32(out + 42, dataBytes);
}

bool isWholePcmResult(const uint8_t header[kPcmHeaderBytes], uint64_t fileSize) {
  return std::memcmp(header, "RIFF", 4) == 0 && le32(header + 4) + uint64_t{8} == fileSize &&
         std::memcmp(header + 8, "WAVEfmt ", 8) == 0 && le16(header + 20) == kPcmTag &&
         le32(header + 24) == kPcmSampleRate && le16(header + 34) == 16;
}

}  // namespace korvane
