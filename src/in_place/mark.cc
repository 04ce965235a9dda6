#include "in_place/mark.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/byte_order.h"

namespace korvane {

namespace {

constexpr char kMagic[8] = {'K', 'R', 'V', 'N', 'm', 'r', 'k', '2'};
// The marks of 1.1 and 1.2, whose hash is FNV-1a: a run killed by one of them is still healed.
constexpr char kEarlierMagic[8] = {'K', 'R', 'V', 'N', 't', 'e', 'm', 'p'};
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
  return std::memcmp(bytes, kMagic, sizeof kMagic) == 0 ||
         std::memcmp(bytes, kEarlierMagic, sizeof kEarlierMagic) == 0;
}

uint64_t mixed(uint64_t lane, uint64_t word) {
  lane = (lane ^ word) * 0xBF58476D1CE4E5B9u;
  return lane ^ (lane >> 32);
}

// Eight bytes a step on four independent lanes, so that the multiplies overlap: every byte
// counts, at the speed of memory. No protection against an adversary, which a mark needs none
// of (only Korvane writes its magic).
uint64_t wordHash(const uint8_t* bytes, size_t size) {
  uint64_t lanes[4] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                       0x27D4EB2F165667C5u};
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int lane = 0; lane < 4; ++lane) {
      lanes[lane] = mixed(lanes[lane], platform::loadLittleEndian64(bytes + i + 8 * lane));
    }
  }
  uint8_t tail[32] = {};
  if (size > i) std::memcpy(tail, bytes + i, size - i);
  for (int lane = 0; lane < 4; ++lane)
    lanes[lane] = mixed(lanes[lane], platform::loadLittleEndian64(tail + 8 * lane));
  uint64_t hash = mixed(lanes[0], size);
  for (int lane = 1; lane < 4; ++lane) hash = mixed(hash, lanes[lane]);
  hash ^= hash >> 31;
  hash *= 0x94D049BB133111EBu;
  return hash ^ (hash >> 29);
}

platform::Done readWhole(const platform::Readable& file, uint8_t* to, size_t size,
                         uint64_t offset) {
  for (size_t done = 0; done < size;) {
    platform::Read got = platform::readAt(file, to + done, size - done, offset + done);
    if (!got) return std::move(got);
    if (got.bytes == 0) {
      // Shorter than described: the system refused nothing, so there are no words to give.
      platform::Done ended;
      ended.failure = platform::Failure::kOther;
      return ended;
    }
    done += got.bytes;
  }
  return {};
}

uint64_t fnv1a(const uint8_t* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

uint16_t markedNameLength(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[kNameLengthOffset] | bytes[kNameLengthOffset + 1] << 8);
}

}  // namespace

platform::Done identify(const platform::Readable& file, const platform::FileInfo& info,
                        RecordingId& id, IdentityFor use) {
  constexpr uint64_t kPiece = 64 * 1024;
  // Its first and last 64 KiB, one after the other: the same bytes twice where the recording
  // is no longer than a piece.
  const size_t piece = static_cast<size_t>(info.size < kPiece ? info.size : kPiece);
  std::vector<uint8_t> pieces(2 * piece);
  platform::Done read = readWhole(file, pieces.data(), piece, 0);
  if (!read) return read;
  if (info.size <= kPiece) {
    // An empty recording has no bytes to copy, and no buffer to copy them from.
    if (piece > 0) std::memcpy(pieces.data() + piece, pieces.data(), piece);
  } else {
    read = readWhole(file, pieces.data() + piece, piece, info.size - piece);
    if (!read) return read;
  }
  id = {info.size,
        info.modifiedSeconds,
        info.modifiedNanoseconds,
        wordHash(pieces.data(), pieces.size()),
        0,
        false};
  if (use == IdentityFor::kRecognising) {
    id.earlierHash = fnv1a(pieces.data(), pieces.size(), 0xcbf29ce484222325u);
    id.earlierHashKnown = true;
  }
  return {};
}

namespace {

void writeMarkAs(const char (&magic)[8], uint64_t hash, const RecordingId& source,
                 uint16_t nameLength, uint8_t* bytes) {
  std::memset(bytes, 0, kMarkBytes);
  std::memcpy(bytes, magic, sizeof magic);
  put64(source.size, bytes + kSizeOffset);
  put64(static_cast<uint64_t>(source.modifiedSeconds), bytes + kTimeOffset);
  const uint32_t nanoseconds = static_cast<uint32_t>(source.modifiedNanoseconds);
  for (int i = 0; i < 4; ++i) {
    bytes[kTimeOffset + 8 + i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
  }
  put64(hash, bytes + kHashOffset);
  bytes[kNameLengthOffset] = static_cast<uint8_t>(nameLength);
  bytes[kNameLengthOffset + 1] = static_cast<uint8_t>(nameLength >> 8);
}

}  // namespace

void writeMark(const RecordingId& source, uint16_t nameLength, uint8_t* bytes) {
  writeMarkAs(kMagic, source.hash, source, nameLength, bytes);
}

bool isMarkOf(const uint8_t* bytes, const RecordingId& source) {
  uint8_t expected[kMarkBytes];
  if (std::memcmp(bytes, kMagic, sizeof kMagic) == 0) {
    writeMark(source, 0, expected);
  } else if (std::memcmp(bytes, kEarlierMagic, sizeof kEarlierMagic) == 0 &&
             source.earlierHashKnown) {
    writeMarkAs(kEarlierMagic, source.earlierHash, source, 0, expected);
  } else {
    return false;
  }
  // The time is written but not compared: a copy that keeps no times (`cp`, rsync without -t),
  // exFAT's 10 ms or a `touch` changes it and leaves the recording what it was. Its size and the
  // hash of its content are what every copy keeps.
  return std::memcmp(bytes, expected, kTimeOffset) == 0 &&
         std::memcmp(bytes + kHashOffset, expected + kHashOffset,
                     kNameLengthOffset - kHashOffset) == 0;
}

bool markedAt(int fd, uint64_t offset, const RecordingId& source) {
  uint8_t mark[kMarkBytes];
  return platform::readAt(fd, mark, sizeof mark, offset).bytes == sizeof mark &&
         isMarkOf(mark, source);
}

std::string claimBytes() {
  std::string bytes(kMarkBytes, '\0');
  bytes.replace(0, sizeof kClaimMagic, kClaimMagic, sizeof kClaimMagic);
  return bytes;
}

bool isClaim(const uint8_t* bytes, uint64_t size) {
  return size == kMarkBytes &&
         claimBytes().compare(0, kMarkBytes, reinterpret_cast<const char*>(bytes), kMarkBytes) == 0;
}

bool isClaim(int fd, const platform::FileInfo& info) {
  uint8_t bytes[kMarkBytes];
  return info.size == kMarkBytes &&
         platform::readAt(fd, bytes, sizeof bytes, 0).bytes == sizeof bytes &&
         isClaim(bytes, info.size);
}

std::string trailerBytes(const RecordingId& source, const std::string& recordingName) {
  uint8_t mark[kMarkBytes];
  writeMark(source, static_cast<uint16_t>(recordingName.size()), mark);
  return recordingName + std::string(reinterpret_cast<const char*>(mark), sizeof mark);
}

namespace {

bool readTrailerAs(int fd, uint64_t size, const RecordingId* source, Trailer& trailer,
                   uint8_t* mark, std::string* whyUnread) {
  // Each read, its failure's words kept where they are asked for.
  const auto read = [&](void* to, size_t length, uint64_t offset) {
    const platform::Read got = platform::readAt(fd, to, length, offset);
    if (!got && whyUnread != nullptr) *whyUnread = got.reason;
    return got.bytes == length;
  };
  if (size < kPcmHeaderBytes + kMarkBytes || !read(mark, kMarkBytes, size - kMarkBytes) ||
      !(source != nullptr ? isMarkOf(mark, *source) : isMark(mark))) {
    return false;
  }
  const uint16_t length = markedNameLength(mark);
  if (size - kMarkBytes < kPcmHeaderBytes + length) return false;
  const uint64_t resultSize = size - kMarkBytes - length;
  std::string name(length, '\0');
  uint8_t header[kPcmHeaderBytes];
  if (!read(name.data(), length, resultSize) || !read(header, sizeof header, 0) ||
      !isWholePcmResult(header, resultSize)) {
    return false;
  }
  trailer = {resultSize, name};
  return true;
}

}  // namespace

bool readTrailer(int fd, uint64_t size, const RecordingId* source, Trailer& trailer,
                 std::string* whyUnread) {
  uint8_t mark[kMarkBytes];
  return readTrailerAs(fd, size, source, trailer, mark, whyUnread);
}

bool readAnyTrailer(int fd, uint64_t size, Trailer& trailer, uint8_t* mark,
                    std::string* whyUnread) {
  return readTrailerAs(fd, size, nullptr, trailer, mark, whyUnread);
}

}  // namespace korvane
