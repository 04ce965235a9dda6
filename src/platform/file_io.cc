/*
 * Turns the platform's raw descriptor calls, which answer ints and bools, into answers that carry
 * a Failure kind and the system's wording of why. On a failure, every wrapper classifies the last
 * error at once through failureOfLastCall() and reads lastFailure() before any other call can
 * change that error. Opens wrap the descriptor in a File that owns it, together with the FileInfo
 * the open filled. Creates leave that description default.
 */
#include "platform/file_io.h"

#include <cstring>

#include "platform/descriptors.h"

namespace korvane::platform {

namespace {

// Why the call just made failed, read before any other call can change it.
Failure failureOfLastCall() {
  // Each test reads the same last error; the first that matches decides, and anything none matches
  // is kOther.
  if (lastWasMissing()) return Failure::kMissing;
  if (lastWasInUse()) return Failure::kInUse;
  if (lastWasTaken()) return Failure::kTaken;
  if (lastWasNameTooLong()) return Failure::kNameTooLong;
  return Failure::kOther;
}

Opened answer(int fd, const FileInfo& info) {
  Opened opened;
  if (fd < 0) {
    opened.failure = failureOfLastCall();
    opened.reason = lastFailure();
    return opened;
  }
  // From here the File owns the descriptor and closes it when the Opened is destroyed.
  opened.file = File(fd);
  opened.info = info;
  return opened;
}

Done done(bool succeeded) {
  Done answer;
  if (!succeeded) {
    answer.failure = failureOfLastCall();
    answer.reason = lastFailure();
  }
  return answer;
}

}  // namespace

Done File::close() {
  // release() empties the File first, so its destructor never closes the descriptor twice; a File
  // that held nothing answers done without a system call.
  const int fd = release();
  return done(fd < 0 || os::closeFile(fd));
}

Read readAt(int fd, void* buffer, size_t length, uint64_t offset) {
  const long got = os::readAt(fd, buffer, length, offset);
  Read read;
  if (got < 0) {
    read.failure = failureOfLastCall();
    read.reason = lastFailure();
  } else {
    read.bytes = static_cast<size_t>(got);
  }
  return read;
}

Read readAt(const Readable& file, void* buffer, size_t length, uint64_t offset) {
  // The test is written this way so it cannot overflow: offset is checked first, so the
  // subtraction cannot wrap. With startSize 100, offset 90 and length 10, 10 <= 10 and the bytes
  // come from memory; with length 11 the read goes to the descriptor.
  if (offset <= file.startSize && length <= file.startSize - offset) {
    // Skipped for zero bytes, where start may be null.
    if (length > 0) std::memcpy(buffer, file.start + offset, length);
    Read read;
    read.bytes = length;
    return read;
  }
  return readAt(file.fd, buffer, length, offset);
}

Done writeAll(int fd, const void* buffer, size_t length) {
  return done(os::writeAll(fd, buffer, length));
}

Done writeAt(int fd, const void* buffer, size_t length, uint64_t offset) {
  return done(os::writeAt(fd, buffer, length, offset));
}

Done truncateFile(int fd, uint64_t size) {
  return done(os::truncateFile(fd, size));
}

Done copyOwnerModeAndTimes(int fd, const FileInfo& info, const FileInfo* made) {
  // The owner is kept only when `made` is given and matches both owner and group; without it the
  // owner is always given again.
  const bool ownerKept = made != nullptr && made->owner == info.owner && made->group == info.group;
  return done(os::copyOwnerModeAndTimes(fd, info, ownerKept));
}

Done finishInPlace(int fd, const FileInfo& info) {
  return done(os::finishInPlace(fd, info));
}

Done closeCopy(const Folder& folder, int fd) {
  // A default Done has no failure, so it counts as done.
  if (folder.closeReportsNothing) return {};
  return done(os::closeCopy(fd));
}

Done flushToDisk(int fd) {
  return done(os::flushToDisk(fd));
}

Opened openInput(const Folder& folder, const std::string& name) {
  FileInfo info{};
  const int fd = openInputDescriptor(folder, name, info);
  return answer(fd, info);
}

Opened openRecording(const Folder& folder, const std::string& name) {
  FileInfo info{};
  const int fd = openRecordingDescriptor(folder, name, info);
  return answer(fd, info);
}

Opened openForUpdate(const Folder& folder, const std::string& name) {
  FileInfo info{};
  const int fd = openForUpdateDescriptor(folder, name, info);
  return answer(fd, info);
}

Created createOutput(const Folder& folder, const std::string& name, const void* first,
                     size_t size) {
  Created created;
  const int fd = createOutputDescriptor(folder, name, first, size, created.needsScratch);
  // Assigning through the Opened base replaces only those fields, so the needsScratch just filled
  // survives.
  static_cast<Opened&>(created) = answer(fd, FileInfo{});
  return created;
}

Created createScratch(const Folder& folder, const std::string& name, const void* first,
                      size_t size) {
  Created created;
  const int fd = createScratchDescriptor(folder, name, first, size, created.atScratch);
  // As above, the atScratch the call filled is kept.
  static_cast<Opened&>(created) = answer(fd, FileInfo{});
  return created;
}

void lockThroughName(const Folder& folder, const std::string& name, File& file) {
  const int named = lockedThroughNameDescriptor(folder, name, file.get());
  // On a negative answer the file keeps its descriptor; otherwise the move assignment closes the
  // old one.
  if (named >= 0) file = File(named);
}

Opened claimName(const Folder& folder, const std::string& name, const void* bytes, size_t size) {
  FileInfo info{};
  const int fd = claimNameDescriptor(folder, name, bytes, size, info);
  return answer(fd, info);
}

Described describe(const Folder& folder, const std::string& name) {
  Described described;
  if (describeName(folder, name, described.info)) return described;
  described.failure = failureOfLastCall();
  described.reason = lastFailure();
  return described;
}

Sameness samenessAt(const Folder& folder, const std::string& name, const FileInfo& info) {
  FileInfo now;
  // A name that cannot be described, including one that names no regular file, counts as another
  // file.
  return describeName(folder, name, now) ? sameness(now, info) : Sameness::kAnotherFile;
}

Described describeOpenFile(int fd) {
  Described described;
  if (describeOpen(fd, described.info)) return described;
  described.failure = failureOfLastCall();
  described.reason = lastFailure();
  return described;
}

}  // namespace korvane::platform
