#include "in_place/temporary.h"

#include "platform/signals.h"

namespace korvane {

Temporary::~Temporary() {
  discard();
}

namespace {

// The temporary made under its scratch name, `created`, named `name`: its claim of the name is
// its own first bytes, so that a kill between the two leaves a temporary being written there,
// which the next run knows. Where it cannot be named, the scratch file goes again.
void named(const platform::Folder& folder, const std::string& name,
           const uint8_t (&mark)[kMarkBytes], platform::Disk& disk, platform::Created& created) {
  const std::string scratch = platform::scratchName(name);
  const platform::Changed moved = platform::moveNoReplace(
      disk, folder, scratch, name, std::string(reinterpret_cast<const char*>(mark), kMarkBytes));
  if (moved.done()) {
    platform::lockThroughName(folder, name, created.file);
    return;
  }
  disk.removeFile(folder, scratch);
  created.file.close();
  created.failure = moved.status == platform::MoveStatus::kTargetExists ? platform::Failure::kTaken
                                                                        : platform::Failure::kOther;
  created.reason = moved.reason;
}

}  // namespace

platform::Refusal Temporary::create(const platform::Folder& folder, const std::string& name,
                                    const RecordingId& source, platform::Disk& disk) {
  // Its mark stands where the header will go, and the samples follow it.
  uint8_t mark[kMarkBytes];
  writeMark(source, 0, mark);
  platform::holdSignals();
  platform::Created created = disk.createOutput(folder, name, mark, sizeof mark);
  if (created.needsScratch) {
    created = disk.createScratch(folder, name, mark, sizeof mark);
    if (created.file.valid() && created.atScratch) named(folder, name, mark, disk, created);
  }
  if (created.file.valid()) {
    folder_ = &folder;
    disk_ = &disk;
    name_ = name;
    file_ = std::move(created.file);
    source_ = source;
    platform::registerTemporary(folder, name, file_.get());
    // Taken now, it also tells complete() the owner the file was made with.
    const platform::Described made = platform::describeOpenFile(file_.get());
    if (made.found()) {
      identity_ = made.info;
      identified_ = true;
    }
  }
  platform::releaseSignals();
  // It holds the lock that tells other runs it is alive from the start; a file system without
  // locks still gets its temporary.
  return created;
}

Temporary::Place Temporary::whereIs(const std::string& name, std::string* reason) const {
  if (!file_.valid()) return Place::kUnknown;
  if (!identified_) {
    const platform::Described open = platform::describeOpenFile(file_.get());
    if (!open.found()) {
      if (reason != nullptr) *reason = open.reason;
      return Place::kUnknown;
    }
    identity_ = open.info;
    identified_ = true;
  }
  const platform::Described named = platform::describe(*folder_, name);
  if (!named.found()) {
    if (named.failure == platform::Failure::kMissing || platform::pathExists(*folder_, name)) {
      return Place::kElsewhere;
    }
    if (reason != nullptr) *reason = named.reason;
    return Place::kUnknown;
  }
  return platform::sameFile(identity_, named.info) ? Place::kHere : Place::kElsewhere;
}

platform::Done Temporary::complete(const uint8_t (&header)[kPcmHeaderBytes], uint64_t dataBytes,
                                   const std::string& recordingName,
                                   const platform::FileInfo& original, bool synchronous) {
  const std::string trailer = trailerBytes(source_, recordingName);
  resultBytes_ = kPcmHeaderBytes + dataBytes;
  // The mark moves from the start to the end before the header takes its place.
  const int fd = file_.get();
  platform::Done step = platform::writeAt(fd, trailer.data(), trailer.size(), resultBytes_);
  if (step) step = platform::writeAt(fd, header, sizeof header, 0);
  if (step)
    step = platform::copyOwnerModeAndTimes(fd, original, identified_ ? &identity_ : nullptr);
  if (step) step = platform::closeCopy(*folder_, fd);
  if (step && synchronous) step = platform::flushToDisk(fd);
  return step;
}

void Temporary::release() {
  if (!file_.valid()) return;
  platform::holdSignals();
  platform::forgetTemporary();
  platform::releaseSignals();
  file_.close();
}

platform::Changed Temporary::discard() {
  platform::Changed removed;
  if (!file_.valid()) return removed;
  platform::holdSignals();
  if (atItsName()) removed = disk_->removeFile(*folder_, name_);
  platform::forgetTemporary();
  platform::releaseSignals();
  file_.close();
  return removed;
}

}  // namespace korvane
