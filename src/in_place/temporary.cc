#include "in_place/temporary.h"

#include "platform/signals.h"

namespace korvane {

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
  const std::string trailer = trailerBytes(source_, recordingName);
  resultBytes_ = kPcmHeaderBytes + dataBytes;
  // The mark moves from the start to the end before the header takes its place.
  return platform::writeAt(fd_, trailer.data(), trailer.size(), resultBytes_) &&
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
