/*
 * Checks whether a converted result is still the exact conversion of its backup. checkFile opens
 * the result and passes it to checkResult, which sorts out the simpler cases from the result's
 * header and the backup's presence, and notices a killed run's mark. It then calls
 * compareWithConversion, which decodes the backup again into ComparingSink. That sink reads the
 * result's samples at the matching offsets, and finally the header built from the decoded length
 * is compared with the result's first bytes.
 */
#include "convert/check_file.h"

#include <cstring>
#include <string>

#include "convert/result_check.h"
#include "in_place/observe.h"
#include "wave/wave_header.h"

namespace korvane {

namespace {

// Takes the samples of a conversion and compares them with a result's, from just after its
// header on; stops the conversion at the first difference.
class ComparingSink final : public ByteSink {
 public:
  ComparingSink(int resultFd, uint64_t resultSize) : fd_(resultFd), size_(resultSize) {}
  bool append(const void* bytes, size_t size) override {
    const uint8_t* expected = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
      const size_t want = size < sizeof held_ ? size : sizeof held_;
      // The conversion would run past the result's end: it differs. For example, with offset_ at
      // size_ - 4 and 8 bytes wanted, the check fails.
      if (offset_ + want > size_) return false;
      const platform::Read got = platform::readAt(fd_, held_, want, offset_);
      // A read failure is kept apart from a mismatch, so that the caller reports the result as
      // unreadable rather than as differing.
      if (!got) {
        readFailed_ = true;
        failure_ = got.reason;
        return false;
      }
      // Returning false on a short read or any byte mismatch stops decodeData at the first
      // difference.
      if (got.bytes != want || std::memcmp(held_, expected, want) != 0) return false;
      offset_ += want;
      expected += want;
      size -= want;
    }
    return true;
  }
  bool readFailed() const { return readFailed_; }
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  uint64_t size_;
  uint64_t offset_ = kPcmHeaderBytes;
  bool readFailed_ = false;
  std::string failure_;
  uint8_t held_[16384];
};

// A check prints no dots, so block progress is ignored.
void noProgress(void*, uint64_t) {}

Outcome unreadable(const std::string& path, const std::string& reason) {
  return ended(Outcome::Kind::kReadFailed, path, "", reason);
}

}  // namespace

Outcome compareWithConversion(const Compared& files, Pipeline& pipeline) {
  const int resultFd = files.resultFd;
  const uint64_t resultSize = files.resultSize;
  const int originalFd = files.originalFd;
  const platform::FileInfo& original = files.original;
  WaveHeader header;
  uint64_t begin = 0;
  std::string whyUnread;
  const HeaderStatus found = readWaveHeaders(originalFd, header, begin, &whyUnread);
  if (found == HeaderStatus::kReadFailed) return unreadable(files.originalPath, whyUnread);
  // A data start past the backup's end is treated as no MS ADPCM recording.
  if (found != HeaderStatus::kFound || !isMsAdpcm(header) || begin > original.size) {
    return ended(Outcome::Kind::kBackupNotMsAdpcm, files.resultPath, files.originalPath);
  }
  const Outcome differs =
      ended(Outcome::Kind::kDiffersFromBackup, files.resultPath, files.originalPath);
  // A result smaller than a PCM header cannot hold a conversion.
  if (resultSize < kPcmHeaderBytes) return differs;
  const uint64_t end = findDataEnd(header, begin, original.size);
  ComparingSink sink(resultFd, resultSize);
  uint64_t written = 0;
  const DecodeStatus status = decodeData(
      originalFd, begin, end, header.nBlockAlign, header.nChannels, header.nSamplesPerSec, sink,
      pipeline, BlockProgress{noProgress, nullptr}, written, nullptr, &whyUnread);
  // A sink read failure also ends the decode early, so it is tested before status and reported
  // against the result.
  if (sink.readFailed()) return unreadable(files.resultPath, sink.failure());
  if (status == DecodeStatus::kReadFailed) return unreadable(files.originalPath, whyUnread);
  // The result must be exactly header plus decoded bytes: 1000 decoded bytes require a result of
  // kPcmHeaderBytes + 1000. The RIFF size must also fit in 32 bits.
  if (status != DecodeStatus::kDone || resultSize != kPcmHeaderBytes + written ||
      written + kPcmRiffSizeOverData > UINT32_MAX) {
    return differs;
  }
  uint8_t expected[kPcmHeaderBytes];
  // The header is built from the decoded count, so any header field that disagrees also counts as
  // a difference.
  pcmHeader(header, static_cast<uint32_t>(written + kPcmRiffSizeOverData),
            static_cast<uint32_t>(written), expected);
  uint8_t there[kPcmHeaderBytes];
  const platform::Read atStart = platform::readAt(resultFd, there, sizeof there, 0);
  if (atStart.bytes != sizeof there) return unreadable(files.resultPath, atStart.reason);
  if (std::memcmp(expected, there, sizeof there) != 0) return differs;
  return ended(Outcome::Kind::kMatchesBackup, files.resultPath, files.originalPath);
}

ResultCheck checkResult(const platform::Folder& folder, const Names& names, int resultFd,
                        const platform::FileInfo& result, Pipeline& pipeline, bool throughMark) {
  const std::string path = folder.prefix + names.recording;
  const std::string backupPath = folder.prefix + names.backup;
  WaveHeader resultHeader;
  uint64_t resultData = 0;
  std::string whyUnread;
  const HeaderStatus wave = readWaveHeaders(resultFd, resultHeader, resultData, &whyUnread);
  if (wave == HeaderStatus::kReadFailed) return {unreadable(path, whyUnread)};
  // A result cut to nothing or to a few bytes is no wave file, and still the thing to report
  // where its backup stands.
  if (wave == HeaderStatus::kFound && isMsAdpcm(resultHeader)) {
    return {ended(Outcome::Kind::kNotConvertedYet, path)};
  }
  // The backup's name is the recording's own, so there is no separate backup to check against.
  if (names.backupIsRecording) return {ended(Outcome::Kind::kNoBackup, path, backupPath)};
  const platform::Opened backup = platform::openInput(folder, names.backup);
  if (!backup.file.valid()) {
    // A backup that exists but cannot be opened is reported against the backup's path; only a
    // missing backup yields kNoBackup or kNoWave.
    if (backup.failure != platform::Failure::kMissing) {
      return {ended(Outcome::Kind::kOpenFailed, backupPath, "", backup.reason)};
    }
    return {wave == HeaderStatus::kFound ? ended(Outcome::Kind::kNoBackup, path, backupPath)
                                         : ended(Outcome::Kind::kNoWave, path)};
  }
  // A killed run's result whose mark still names this very backup: whole, most likely, and
  // finished by the next run; not yet the conversion.
  ResultCheck checked;
  uint64_t size = result.size;
  // size is passed by address, and the comparison below uses whatever size marksOriginal leaves in
  // it.
  if (marksOriginal(resultFd, result, backup.file.get(), backup.info, &size)) {
    // Without throughMark, a marked result is reported unfinished and never compared.
    if (!throughMark) return {ended(Outcome::Kind::kUnfinished, path, backupPath)};
    checked.marked = true;
  }
  checked.outcome = compareWithConversion(
      {resultFd, size, path, backup.file.get(), backup.info, backupPath}, pipeline);
  // When the backup is not MS ADPCM and the result is not a wave file either, the result is
  // reported as no wave file.
  if (checked.outcome.kind == Outcome::Kind::kBackupNotMsAdpcm && wave != HeaderStatus::kFound) {
    checked.outcome = ended(Outcome::Kind::kNoWave, path);
  }
  return checked;
}

Outcome checkFile(const platform::Folder& folder, const std::string& name, Pipeline& pipeline) {
  const Names names = namesOf(name);
  const platform::Opened result = platform::openInput(folder, name);
  if (!result.file.valid()) {
    if (result.failure == platform::Failure::kMissing) {
      // The file was listed, but it is missing when opened.
      return ended(Outcome::Kind::kGoneMeanwhile, folder.prefix + name);
    }
    return ended(Outcome::Kind::kOpenFailed, folder.prefix + name, "", result.reason);
  }
  return checkResult(folder, names, result.file.get(), result.info, pipeline, false).outcome;
}

}  // namespace korvane
