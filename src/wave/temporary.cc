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

static_assert(kMarkBytes >= 44, "the mark needs 44 bytes");

void writeMark(const platform::FileInfo& source, uint8_t* bytes) {
  std::memset(bytes, 0, kMarkBytes);
  std::memcpy(bytes, kMagic, sizeof kMagic);
  put64(source.device, bytes + 8);
  put64(source.inode, bytes + 16);
  put64(source.size, bytes + 24);
  put64(static_cast<uint64_t>(source.modifiedSeconds), bytes + 32);
  const uint32_t nanoseconds = static_cast<uint32_t>(source.modifiedNanoseconds);
  for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
}

bool isMarkOf(const uint8_t* bytes, const platform::FileInfo& source) {
  uint8_t expected[kMarkBytes];
  writeMark(source, expected);
  return std::memcmp(bytes, expected, kMarkBytes) == 0;
}

Temporary::~Temporary() {
  discard();
}

bool Temporary::create(const platform::Folder& folder, const std::string& name,
                       const platform::FileInfo& source) {
  // Its mark stands where the header will go, and the samples follow it.
  uint8_t mark[kMarkBytes];
  writeMark(source, mark);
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

bool Temporary::markEnd(uint64_t bytes) {
  uint8_t mark[kMarkBytes];
  writeMark(source_, mark);
  resultBytes_ = bytes;
  return platform::writeAt(fd_, mark, sizeof mark, bytes);
}

bool Temporary::unmarkEnd() {
  return platform::truncateFile(fd_, resultBytes_);
}

bool Temporary::flushed() const {
  return platform::closeCopy(fd_);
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
