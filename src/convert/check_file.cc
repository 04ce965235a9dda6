#include "convert/check_file.h"

#include <cstring>

#include "in_place/mark.h"
#include "in_place/names.h"
#include "platform/file_io.h"
#include "wave/wave_header.h"

namespace korvane {

namespace {

// Takes the samples of a conversion and compares them with a result's, from just after its
// header on; stops the conversion at the first difference.
class ComparingSink final : public ByteSink {
 public:
  explicit ComparingSink(int resultFd) : fd_(resultFd) {}
  bool append(const void* bytes, size_t size) override {
    const uint8_t* expected = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
      const size_t want = size < sizeof held_ ? size : sizeof held_;
      const long got = platform::readAt(fd_, held_, want, offset_);
      if (got < 0) readFailed_ = true;
      if (got != static_cast<long>(want) || std::memcmp(held_, expected, want) != 0) {
        return false;
      }
      offset_ += want;
      expected += want;
      size -= want;
    }
    return true;
  }
  bool readFailed() const { return readFailed_; }

 private:
  int fd_;
  uint64_t offset_ = kPcmHeaderBytes;
  bool readFailed_ = false;
  uint8_t held_[16384];
};

void noProgress(void*, uint64_t) {}

// Whether the result open as `resultFd` (`result` its description) is exactly the conversion of
// the MS ADPCM recording open as `backupFd`, whose blocks lie from `begin` to `end`.
Outcome compare(int resultFd, const platform::FileInfo& result, int backupFd,
                const WaveHeader& header, uint64_t begin, uint64_t end, Pipeline& pipeline,
                const std::string& resultPath, const std::string& backupPath) {
  const Outcome differs = ended(Outcome::Kind::kDiffersFromBackup, resultPath, backupPath);
  if (result.size < kPcmHeaderBytes) return differs;
  ComparingSink sink(resultFd);
  uint64_t written = 0;
  ContentHash read;
  const DecodeStatus status =
      decodeData(backupFd, begin, end, header.nBlockAlign, header.nChannels, header.nSamplesPerSec,
                 sink, pipeline, BlockProgress{noProgress, nullptr}, written, read);
  if (sink.readFailed()) {
    return ended(Outcome::Kind::kReadFailed, resultPath, "", platform::lastFailure());
  }
  if (status == DecodeStatus::kReadFailed) {
    return ended(Outcome::Kind::kReadFailed, backupPath, "", platform::lastFailure());
  }
  if (status != DecodeStatus::kDone || result.size != kPcmHeaderBytes + written ||
      written + kPcmRiffSizeOverData > UINT32_MAX) {
    return differs;
  }
  uint8_t expected[kPcmHeaderBytes];
  pcmHeader(header, static_cast<uint32_t>(written + kPcmRiffSizeOverData),
            static_cast<uint32_t>(written), expected);
  uint8_t found[kPcmHeaderBytes];
  if (platform::readAt(resultFd, found, sizeof found, 0) != static_cast<long>(sizeof found)) {
    return ended(Outcome::Kind::kReadFailed, resultPath, "", platform::lastFailure());
  }
  if (std::memcmp(expected, found, sizeof found) != 0) return differs;
  return ended(Outcome::Kind::kMatchesBackup, resultPath, backupPath);
}

}  // namespace

Outcome checkFile(const platform::Folder& folder, const std::string& name, Pipeline& pipeline) {
  const Names names = namesOf(name, "");
  const std::string path = folder.prefix + name;
  const std::string backupPath = folder.prefix + names.backup;
  const platform::Opened result = platform::openInput(folder, name);
  if (!result.file.valid()) {
    if (result.failure == platform::Failure::kMissing) {
      return ended(Outcome::Kind::kGoneMeanwhile, path);
    }
    return ended(Outcome::Kind::kOpenFailed, path, "", result.reason);
  }
  WaveHeader resultHeader;
  uint64_t resultData = 0;
  const HeaderStatus wave = readWaveHeaders(result.file.get(), resultHeader, resultData);
  if (wave == HeaderStatus::kReadFailed) {
    return ended(Outcome::Kind::kReadFailed, path, "", platform::lastFailure());
  }
  // A result cut to nothing or to a few bytes is no wave file, and still the thing to report
  // where its backup stands.
  if (wave == HeaderStatus::kFound && isMsAdpcm(resultHeader)) {
    return ended(Outcome::Kind::kNotConvertedYet, path);
  }
  if (names.backupIsRecording) return ended(Outcome::Kind::kNoBackup, path, backupPath);
  const platform::Opened backup = platform::openInput(folder, names.backup);
  if (!backup.file.valid()) {
    if (backup.failure != platform::Failure::kMissing) {
      return ended(Outcome::Kind::kOpenFailed, backupPath, "", backup.reason);
    }
    return wave == HeaderStatus::kFound ? ended(Outcome::Kind::kNoBackup, path, backupPath)
                                        : ended(Outcome::Kind::kNoWave, path);
  }
  WaveHeader header;
  uint64_t begin = 0;
  const HeaderStatus original = readWaveHeaders(backup.file.get(), header, begin);
  if (original == HeaderStatus::kReadFailed) {
    return ended(Outcome::Kind::kReadFailed, backupPath, "", platform::lastFailure());
  }
  if (original != HeaderStatus::kFound || !isMsAdpcm(header) || begin > backup.info.size) {
    return wave == HeaderStatus::kFound ? ended(Outcome::Kind::kBackupNotMsAdpcm, path, backupPath)
                                        : ended(Outcome::Kind::kNoWave, path);
  }
  // A killed run's result whose mark still names this very backup: whole, most likely, and
  // finished by the next run; not yet the conversion.
  RecordingId id;
  Trailer trailer;
  if (identify(backup.file.get(), backup.info, id) &&
      readTrailer(result.file.get(), result.info.size, &id, trailer)) {
    return ended(Outcome::Kind::kUnfinished, path, backupPath);
  }
  const uint64_t end = findDataEnd(header, begin, backup.info.size);
  return compare(result.file.get(), result.info, backup.file.get(), header, begin, end, pipeline,
                 path, backupPath);
}

}  // namespace korvane
