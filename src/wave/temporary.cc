#include "wave/temporary.h"

#include <cstring>

#include "platform/signals.h"

namespace korvane {

namespace {

// Not "RIFF": a marked file is never taken for a recording or a result.
constexpr char kMagic[8] = {'K', 'R', 'V', 'N', 't', 'e', 'm', 'p'};

void put64(uint64_t value, uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

static_assert(kMarkBytes >= 38, "the mark needs 38 bytes");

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

// Magic, size, time and hash; then the name's length.
constexpr size_t kTimeOffset = 16;
constexpr size_t kHashOffset = 28;
constexpr size_t kIdentityBytes = 36;

void writeMark(const RecordingId& source, uint16_t nameLength, uint8_t* bytes) {
  std::memset(bytes, 0, kMarkBytes);
  std::memcpy(bytes, kMagic, sizeof kMagic);
  put64(source.size, bytes + 8);
  put64(static_cast<uint64_t>(source.modifiedSeconds), bytes + kTimeOffset);
  const uint32_t nanoseconds = static_cast<uint32_t>(source.modifiedNanoseconds);
  for (int i = 0; i < 4; ++i) {
    bytes[kTimeOffset + 8 + i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
  }
  put64(source.hash, bytes + kHashOffset);
  bytes[kIdentityBytes] = static_cast<uint8_t>(nameLength);
  bytes[kIdentityBytes + 1] = static_cast<uint8_t>(nameLength >> 8);
}

uint16_t markedNameLength(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[kIdentityBytes] | bytes[kIdentityBytes + 1] << 8);
}

bool isMark(const uint8_t* bytes) {
  return std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

bool isMarkOf(const uint8_t* bytes, const RecordingId& source) {
  uint8_t expected[kMarkBytes];
  writeMark(source, 0, expected);
  // The time is written but not compared: a copy that keeps no times (`cp`, rsync without -t),
  // exFAT's 10 ms or a `touch` changes it and leaves the recording what it was. Its size and the
  // hash of its content are what every copy keeps.
  return std::memcmp(bytes, expected, kTimeOffset) == 0 &&
         std::memcmp(bytes + kHashOffset, expected + kHashOffset, kIdentityBytes - kHashOffset) ==
             0;
}

Temporary::~Temporary() {
  discard();
}

bool Temporary::create(const platform::Folder& folder, const std::string& name,
                       const RecordingId& source) {
  // Its mark stands where the header will go, and the samples follow it.
  uint8_t mark[kMarkBytes];
  writeMark(source, 0, mark);
  platform::holdSignals();
  const int fd = platform::createOutput(folder, name, mark, sizeof mark);
  if (fd >= 0) {
    folder_ = &folder;
    name_ = name;
    fd_ = fd;
    source_ = source;
    platform::registerTemporary(folder, name, fd);
  }
  platform::releaseSignals();
  // It holds the lock that tells other runs it is alive from the start; a file system without
  // locks still gets its temporary.
  return fd >= 0;
}

Temporary::Place Temporary::whereIs(const std::string& name) const {
  platform::FileInfo open;
  platform::FileInfo named;
  if (fd_ < 0 || !platform::describeOpen(fd_, open)) return Place::kUnknown;
  if (!platform::describeName(*folder_, name, named)) {
    return platform::lastWasMissing() || platform::pathExists(*folder_, name) ? Place::kElsewhere
                                                                              : Place::kUnknown;
  }
  return platform::sameFile(open, named) ? Place::kHere : Place::kElsewhere;
}

bool Temporary::complete(const uint8_t (&header)[kPcmHeaderBytes], uint64_t dataBytes,
                         const std::string& recordingName, const platform::FileInfo& original) {
  uint8_t mark[kMarkBytes];
  const uint16_t length = static_cast<uint16_t>(recordingName.size());
  writeMark(source_, length, mark);
  resultBytes_ = kPcmHeaderBytes + dataBytes;
  // The mark moves from the start to the end before the header takes its place.
  return platform::writeAt(fd_, recordingName.data(), length, resultBytes_) &&
         platform::writeAt(fd_, mark, sizeof mark, resultBytes_ + length) &&
         platform::writeAt(fd_, header, sizeof header, 0) &&
         platform::copyOwnerModeAndTimes(fd_, original) && platform::closeCopy(fd_);
}

bool Temporary::unmarkEnd() {
  return platform::truncateFile(fd_, resultBytes_);
}

void Temporary::release() {
  if (fd_ < 0) return;
  platform::holdSignals();
  platform::forgetTemporary();
  platform::releaseSignals();
  platform::closeFile(fd_);
  fd_ = -1;
}

void Temporary::discard() {
  if (fd_ < 0) return;
  platform::holdSignals();
  if (atItsName()) platform::removeFile(*folder_, name_);
  platform::forgetTemporary();
  platform::releaseSignals();
  platform::closeFile(fd_);
  fd_ = -1;
}

}  // namespace korvane
