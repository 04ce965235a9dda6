/*
 * Reads, without changing anything, what stands under a conversion's names and whether a file is a
 * still-marked result. observe() takes a snapshot, classifies it, and moves the file whose lock it
 * holds into the returned Observation. marksOriginal() identifies the original and checks a file's
 * trailer against it. nameInTrailer() reads the recording's name back from a temporary's trailer.
 */
#include "in_place/observe.h"

#include "in_place/classify.h"
#include "in_place/mark.h"
#include "platform/names.h"

namespace korvane {

Observation observe(const platform::Folder& folder, const Names& names,
                    const OpenRecording* recording, Liveness liveness) {
  Snapshot seen = look(folder, names, recording, liveness);
  // The classification depends on whether the caller already holds the recording open.
  Classified found =
      classify(seen, recording != nullptr ? Holding::kRecordingOpen : Holding::kNothing);
  Observation observation;
  observation.state = found.state;
  observation.unread = std::move(found.unread);
  observation.backupFree = found.backupFree;
  // Only the file named by `held` leaves the snapshot. Its lock outlives `seen` and stays with the
  // caller. kNone leaves `held` empty.
  switch (found.held) {
    case HeldName::kRecording:
      observation.held = std::move(seen.recording.opened.file);
      break;
    case HeldName::kBackup:
      observation.held = std::move(seen.backup.opened.file);
      break;
    case HeldName::kTemporary:
      observation.held = std::move(seen.temporary.opened.file);
      break;
    case HeldName::kScratch:
      observation.held = std::move(seen.scratch.opened.file);
      break;
    case HeldName::kNone:
      break;
  }
  return observation;
}

bool marksOriginal(int fd, const platform::FileInfo& info, int originalFd,
                   const platform::FileInfo& original, uint64_t* resultSize,
                   std::string* whyUnread) {
  NameSeen source;
  source.info = original;
  // The default kRecognising also computes the earlier FNV-1a hash, so marks left by 1.1 and 1.2
  // are matched as well.
  const platform::Done identified = identify(originalFd, original, source.id);
  if (!identified) {
    if (whyUnread != nullptr) *whyUnread = identified.reason;
    return false;
  }
  source.identified = true;
  NameSeen result;
  result.info = info;
  // A second name of the original itself is never its result, even if it carries a trailer.
  if (platform::sameFile(info, original)) return false;
  // The mark is read whatever recording it names. The NameSeen overload of marksOriginal then
  // decides whether it names `source`.
  result.whole = readAnyTrailer(fd, info.size, result.trailer, result.end, whyUnread);
  if (!marksOriginal(result, source)) return false;
  if (resultSize != nullptr) *resultSize = result.trailer.resultSize;
  return true;
}

std::string nameInTrailer(const platform::Folder& folder, const std::string& temporaryName) {
  const platform::Opened file = platform::openInput(folder, temporaryName);
  Trailer trailer;
  // Any of the three failures gives an empty string, and the reason for a failed read is not kept.
  if (!file.file.valid() || !readTrailer(file.file.get(), file.info.size, nullptr, trailer) ||
      !platform::isBareName(trailer.name)) {
    return "";
  }
  return trailer.name;
}

}  // namespace korvane
