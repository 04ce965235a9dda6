/*
 * Implements the Disk interface over the platform calls, and builds moveNoReplace() from its
 * steps. The answer() overloads turn each call's result into a Changed, reading lastFailure()
 * right after a failure so that the reason belongs to that call. systemDisk() hands out one
 * SystemDisk for the whole process. moveNoReplace() tries a no-replace rename, then a link plus
 * unlink, then a claim plus rename onto it. It moves to the next way only on kUnsupported.
 */
#include "platform/disk.h"

#include "platform/descriptors.h"
#include "platform/file_io.h"

namespace korvane::platform {

namespace {

// The reason is read for every status but kDone, kUnsupported included.
Changed answer(MoveStatus status) {
  Changed changed;
  changed.status = status;
  if (status != MoveStatus::kDone) changed.reason = lastFailure();
  return changed;
}

// A true or false call never answers kUnsupported.
Changed answer(bool done) {
  return answer(done ? MoveStatus::kDone : MoveStatus::kFailed);
}

// A call that gives its reason itself.
Changed answer(const Done& done) {
  // A default Changed is kDone with an empty reason, so success needs no assignment.
  Changed changed;
  if (!done) {
    changed.status = MoveStatus::kFailed;
    changed.reason = done.reason;
  }
  return changed;
}

class SystemDisk : public Disk {
 public:
  Created createOutput(const Folder& folder, const std::string& name, const void* first,
                       size_t size) override {
    return platform::createOutput(folder, name, first, size);
  }
  Created createScratch(const Folder& folder, const std::string& name, const void* first,
                        size_t size) override {
    return platform::createScratch(folder, name, first, size);
  }
  Changed renameNoReplace(const Folder& folder, const std::string& from,
                          const std::string& to) override {
    return answer(platform::renameNoReplace(folder, from, to));
  }
  Opened claimName(const Folder& folder, const std::string& name, const void* bytes,
                   size_t size) override {
    return platform::claimName(folder, name, bytes, size);
  }
  Changed renameOnto(const Folder& folder, const std::string& from,
                     const std::string& to) override {
    return answer(platform::renameOnto(folder, from, to));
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

// A function-local static: it is made on the first call, and every call returns the same object.
Disk& systemDisk() {
  static SystemDisk disk;
  return disk;
}

Changed moveNoReplace(Disk& disk, const Folder& folder, const std::string& from,
                      const std::string& to, const std::string& claim) {
  // Done, failed or target taken, any answer but kUnsupported is final.
  const Changed renamed = disk.renameNoReplace(folder, from, to);
  if (renamed.status != MoveStatus::kUnsupported) return renamed;
  const Changed linked = disk.linkNoReplace(folder, from, to);
  if (linked.done()) {
    const Changed unlinked = disk.removeFile(folder, from);
    // The file now stands under both names. The link at `to` is removed, while FailureKept holds
    // the unlink's error, and the unlink's answer is returned.
    if (!unlinked.done()) {
      const FailureKept kept;
      disk.removeFile(folder, to);
    }
    return unlinked;
  }
  if (linked.status != MoveStatus::kUnsupported) return linked;
  const Opened claimed = disk.claimName(folder, to, claim.data(), claim.size());
  if (!claimed.file.valid()) {
    Changed refused;
    // A claim that finds `to` taken answers kTargetExists, as the other two ways would.
    refused.status =
        claimed.failure == Failure::kTaken ? MoveStatus::kTargetExists : MoveStatus::kFailed;
    refused.reason = claimed.reason;
    return refused;
  }
  const Changed moved = disk.renameOnto(folder, from, to);
  // Only the claim goes: where the rename happened after all, the name holds the renamed file.
  if (!moved.done()) {
    const FailureKept kept;
    FileInfo standing;
    // The removal happens only where `to` still names the very file claimed, compared with the
    // info recorded at the claim.
    if (describeName(folder, to, standing) && sameFile(standing, claimed.info)) {
      disk.removeFile(folder, to);
    }
  }
  return moved;
}

}  // namespace korvane::platform
