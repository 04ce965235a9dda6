#include "platform/file_io.h"

#include "platform/descriptors.h"

namespace korvane::platform {

namespace {

// Why the call just made failed, read before any other call can change it.
Failure failureOfLastCall() {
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
  opened.file = File(fd);
  opened.info = info;
  return opened;
}

}  // namespace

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

Opened createOutput(const Folder& folder, const std::string& name, const void* first, size_t size) {
  const int fd = createOutputDescriptor(folder, name, first, size);
  return answer(fd, FileInfo{});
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
