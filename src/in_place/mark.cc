#include "in_place/mark.h"

#include <cstring>

namespace korvane {

namespace {

constexpr char kMagic[8] = {'K', 'R', 'V', 'N', 't', 'e', 'm', 'p'};
constexpr char kClaimMagic[8] = {'K', 'R', 'V', 'N', 'h', 'o', 'l', 'd'};
constexpr size_t kSizeOffset = 8;
constexpr size_t kTimeOffset = 16;
constexpr size_t kHashOffset = 28;
constexpr size_t kNameLengthOffset = 36;

static_assert(kMarkBytes >= kNameLengthOffset + 2, "the mark needs 38 bytes");

void put64(uint64_t value, uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool isMark(const uint8_t* bytes) {
  return std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

uint16_t markedNameLength(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[kNameLengthOffset] | bytes[kNameLengthOffset + 1] << 8);
}

}  // namespace

bool identify(int fd, const platform::FileInfo& info, RecordingId& id) {
  constexpr uint64_t kPiece = 64 * 1024;
  // FNV-1a: no protection against an adversary, which a mark needs none of (only Korvane
  // writes its magic), but every byte of both pieces counts.
  uint64_t hash = 0xcbf29ce484222325u;
  uint8_t buffer[8192];
  const uint64_t tailStart = info.size > kPiece ? info.size - kPiece : 0;
  for (const uint64_t start : {uint64_t{0}, tailStart}) {
    const uint64_t end = start + kPiece < info.size ? start + kPiece : info.size;
    for (uint64_t offset = start; offset < end;) {
      const size_t want =
          static_cast<size_t>(end - offset < sizeof buffer ? end - offset : sizeof buffer);
      const long got = platform::readAt(fd, buffer, want, offset);
      if (got <= 0) return false;
      for (long i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 0x100000001b3u;
      offset += static_cast<uint64_t>(got);
    }
  }
  id = {info.size, info.modifiedSeconds, info.modifiedNanoseconds, hash};
  return true;
}

void writeMark(const RecordingId& source, uint16_t nameLength, uint8_t* bytes) {
  std::memset(bytes, 0, kMarkBytes);
  std::memcpy(bytes, kMagic, sizeof kMagic);
  put64(source.size, bytes + kSizeOffset);
  put64(static_cast<uint64_t>(source.modifiedSeconds), bytes + kTimeOffset);
  const uint32_t nanoseconds = static_cast<uint32_t>(source.modifiedNanoseconds);
  for (int i = 0; i < 4; ++i) {
    bytes[kTimeOffset + 8 + i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
  }
  put64(source.hash, bytes + kHashOffset);
  bytes[kNameLengthOffset] = static_cast<uint8_t>(nameLength);
  bytes[kNameLengthOffset + 1] = static_cast<uint8_t>(nameLength >> 8);
}

bool isMarkOf(const uint8_t* bytes, const RecordingId& source) {
  uint8_t expected[kMarkBytes];
  writeMark(source, 0, expected);
  // The time is written but not compared: a copy that keeps no times (`cp`, rsync without -t),
  // exFAT's 10 ms or a `touch` changes it and leaves the recording what it was. Its size and the
  // hash of its content are what every copy keeps.
  return std::memcmp(bytes, expected, kTimeOffset) == 0 &&
         std::memcmp(bytes + kHashOffset, expected + kHashOffset,
                     kNameLengthOffset - kHashOffset) == 0;
}

bool markedAt(int fd, uint64_t offset, const RecordingId& source) {
  uint8_t mark[kMarkBytes];
  return platform::readAt(fd, mark, sizeof mark, offset) == static_cast<long>(sizeof mark) &&
         isMarkOf(mark, source);
}

std::string claimBytes() {
  std::string bytes(kMarkBytes, '\0');
  bytes.replace(0, sizeof kClaimMagic, kClaimMagic, sizeof kClaimMagic);
  return bytes;
}

bool isClaim(int fd, const platform::FileInfo& info) {
  uint8_t bytes[kMarkBytes];
  return info.size == kMarkBytes &&
         platform::readAt(fd, bytes, sizeof bytes, 0) == static_cast<long>(sizeof bytes) &&
         claimBytes().compare(0, kMarkBytes, reinterpret_cast<const char*>(bytes), kMarkBytes) == 0;
}

std::string trailerBytes(const RecordingId& source, const std::string& recordingName) {
  uint8_t mark[kMarkBytes];
  writeMark(source, static_cast<uint16_t>(recordingName.size()), mark);
  return recordingName + std::string(reinterpret_cast<const char*>(mark), sizeof mark);
}

bool readTrailer(int fd, uint64_t size, const RecordingId* source, Trailer& trailer) {
  uint8_t mark[kMarkBytes];
  if (size < kPcmHeaderBytes + kMarkBytes ||
      platform::readAt(fd, mark, sizeof mark, size - kMarkBytes) != static_cast<long>(kMarkBytes) ||
      !(source != nullptr ? isMarkOf(mark, *source) : isMark(mark))) {
    return false;
  }
  const uint16_t length = markedNameLength(mark);
  if (size - kMarkBytes < kPcmHeaderBytes + length) return false;
  const uint64_t resultSize = size - kMarkBytes - length;
  std::string name(length, '\0');
  uint8_t header[kPcmHeaderBytes];
  if (platform::readAt(fd, name.data(), length, resultSize) != static_cast<long>(length) ||
      platform::readAt(fd, header, sizeof header, 0) != static_cast<long>(sizeof header) ||
      !isWholePcmResult(header, resultSize)) {
    return false;
  }
  trailer = {resultSize, name};
  return true;
}

}  // namespace korvane
