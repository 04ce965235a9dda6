#include "platform/disk.h"

#include "platform/descriptors.h"
#include "platform/file_io.h"

namespace korvane::platform {

namespace {

Changed answer(MoveStatus status) {
  Changed changed;
  changed.status = status;
  if (status != MoveStatus::kDone) changed.reason = lastFailure();
  return changed;
}

Changed answer(bool done) {
  return answer(done ? MoveStatus::kDone : MoveStatus::kFailed);
}

// A call that gives its reason itself.
Changed answer(const Done& done) {
  Changed changed;
  if (!done) {
    changed.status = MoveStatus::kFailed;
    changed.reason = done.reason;
  }
  return changed;
}

class SystemDisk : public Disk {
 public:
  Opened createOutput(const Folder& folder, const std::string& name, const void* first,
                      size_t size) override {
    return platform::createOutput(folder, name, first, size);
  }
  Changed renameNoReplace(const Folder& folder, const std::string& from, const std::string& to,
                          const std::string& claim) override {
    return answer(platform::renameNoReplace(folder, from, to, claim));
  }
  Changed linkNoReplace(const Folder& folder, const std::string& from,
                        const std::string& to) override {
    return answer(platform::linkNoReplace(folder, from, to));
  }
  Changed exchangeNames(const Folder& folder, const std::string& a, const std::string& b) override {
    return answer(platform::exchangeNames(folder, a, b));
  }
  Changed removeFile(const Folder& folder, const std::string& name) override {
    return answer(platform::removeFile(folder, name));
  }
  Changed truncateFile(int fd, uint64_t size) override {
    return answer(platform::truncateFile(fd, size));
  }
  Changed writeAt(int fd, const void* bytes, size_t length, uint64_t offset) override {
    return answer(platform::writeAt(fd, bytes, length, offset));
  }
};

}  // namespace

Disk& systemDisk() {
  static SystemDisk disk;
  return disk;
}

}  // namespace korvane::platform
