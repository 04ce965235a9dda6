#include "wave/convert_file.h"

#include <cinttypes>

#include "console/print.h"
#include "console/texts.h"
#include "platform/file_io.h"
#include "platform/names.h"
#include "wave/backup_name.h"
#include "wave/decode_data.h"
#include "wave/format_description.h"
#include "wave/leftover.h"
#include "wave/replace_with_backup.h"
#include "wave/temporary.h"
#include "wave/wave_header.h"

namespace korvane {

namespace {

constexpr uint64_t kMaxRiffSize = UINT32_MAX;
constexpr uint32_t kRiffSizeOverData = kPcmHeaderBytes - 8;

// Where the input's audio lies.
struct Audio {
  uint64_t begin;
  uint64_t end;
};

// One conversion's names, as the console shows them.
struct Job {
  const platform::Folder& folder;
  const std::string& inName;
  const std::string& outName;
  ResamplerDesigns& designs;
  std::string inPath() const { return folder.prefix + inName; }
  std::string outPath() const { return folder.prefix + outName; }
};

// One dot a block, printed many at a time.
void printDots(void*, uint64_t count) {
  constexpr uint64_t kRun = sizeof text::kDots - 1;
  for (; count > kRun; count -= kRun) printText(text::kDots, kRun);
  printText(text::kDots, count);
}

constexpr BlockProgress kDotPerBlock = {printDots, nullptr};

// The classic message, then the recording and the system's reason, read right after the call
// that failed.
int failed(const Job& job, const char* message, const std::string& subject,
           const std::string& reason, int status) {
  print(message, subject.c_str());
  print(text::kNotConverted, job.inPath().c_str(), reason.c_str());
  return status;
}

// The same after a line of dots.
int failedAfterDots(const Job& job, const char* message, const std::string& subject,
                    const std::string& reason, int status) {
  print(text::kAfterDots);
  return failed(job, message, subject, reason, status);
}

// Prints why and returns a negative status when the recording's name no longer names the file
// open here (`info`); 0 while it does.
int goneMeanwhile(const Job& job, const platform::FileInfo& info) {
  platform::FileInfo named;
  const bool stillNamed = platform::describeName(job.folder, job.inName, named);
  if (!stillNamed && !platform::lastWasMissing()) {
    const std::string reason = platform::lastFailure();
    return failed(job, text::kOpenFailed, job.inPath(), reason, -1);
  }
  if (!stillNamed || !platform::sameFile(named, info)) {
    print(text::kGoneMeanwhile, job.inPath().c_str());
    return -1;
  }
  return 0;
}

// Reads and tests the input's headers; prints why and returns a negative status when the file
// is not to be converted.
int checkInput(int inFd, const Job& job, const platform::FileInfo& info, WaveHeader& header,
               Audio& audio) {
  HeaderStatus found = readWaveHeaders(inFd, header, audio.begin);
  // A "data" header past the size seen at opening means the file grew meanwhile: judged as the
  // file it was.
  if (found == HeaderStatus::kFound && audio.begin > info.size) found = HeaderStatus::kNoWave;
  if (found == HeaderStatus::kFound) audio.end = findDataEnd(header, audio.begin, info.size);
  if (found == HeaderStatus::kReadFailed) {
    const std::string reason = platform::lastFailure();
    return failed(job, text::kReadFailed, job.inPath(), reason, -1);
  }
  if (found == HeaderStatus::kNoWave) {
    print(text::kNoWave);
    return -2;
  }
  if (!isMsAdpcm(header)) {
    print(text::kNotMsAdpcm);
    print(isConvertedFormat(header) ? text::kHoldsConverted : text::kHolds,
          describeFormat(header).c_str());
    return -3;
  }
  // Both would leave no copy of the input: its backup would be itself, or its output would be
  // written over it.
  const std::string backup = backupName(job.inName);
  if (platform::sameName(backup, job.inName)) {
    print(text::kOwnBackup, job.inPath().c_str());
    return -5;
  }
  if (platform::sameName(job.outName, job.inName)) {
    print(text::kOpenFailed, job.outPath().c_str());
    return -2;
  }
  // Found before decoding, so that no work is wasted; the link or rename that refuses to
  // replace stays the guarantee.
  const auto isSecondName = [&job, &backup, &info] {
    platform::FileInfo atBackup;
    return platform::describeName(job.folder, backup, atBackup) &&
           platform::sameFile(atBackup, info);
  };
  // Looked at again where it appeared between the two looks: another run's link to this very
  // recording, made as its backup, is no user's file.
  if (!isSecondName() && platform::pathExists(job.folder, backup) && !isSecondName()) {
    const int gone = goneMeanwhile(job, info);
    if (gone != 0) return gone;
    print(text::kBackupExists, (job.folder.prefix + backup).c_str());
    return -4;
  }
  if (outputDataBytes(audio.end - audio.begin, header.nBlockAlign, header.nChannels,
                      header.nSamplesPerSec) +
          kRiffSizeOverData >
      kMaxRiffSize) {
    print(text::kTooLarge, job.inPath().c_str());
    return -4;
  }
  return 0;
}

// Writes the whole PCM file into `temporary`, leaving it open and marked at its end; on
// failure discards it.
int writeOutput(int inFd, const Job& job, const platform::FileInfo& info, const WaveHeader& header,
                const Audio& audio, Temporary& temporary) {
  RecordingId source;
  if (!identify(inFd, info, source)) {
    const std::string reason = platform::lastFailure();
    return failed(job, text::kReadFailed, job.inPath(), reason, -1);
  }
  if (!temporary.create(job.folder, job.outName, source)) {
    if (platform::lastWasTaken()) {
      // Taken since it was looked at: another run's temporary, most likely, which may already
      // be this recording's result.
      const int gone = goneMeanwhile(job, info);
      if (gone != 0) return gone;
      const Leftover taken =
          clearLeftover(job.folder, job.outName, backupName(job.inName), info, inFd);
      if (taken == Leftover::kNotOurs) {
        print(text::kTemporaryTaken, job.outPath().c_str(), job.inPath().c_str());
      } else {
        // Held, or come and gone while the recording kept its name: only a live run does that.
        print(text::kBeingConverted, job.inPath().c_str());
      }
      return -2;
    }
    const std::string reason = platform::lastFailure();
    return failed(job, text::kOpenFailed, job.outPath(), reason, -2);
  }
  // Another run that finished this recording after this one looked at the temporary name has
  // freed that name and put its result under the recording's.
  const int gone = goneMeanwhile(job, info);
  if (gone != 0) {
    temporary.discard();
    return gone;
  }
  print(text::kCurTell, audio.begin, static_cast<unsigned>(header.nBlockAlign));
  uint64_t written = 0;
  const DecodeStatus decoded =
      decodeData(inFd, audio.begin, audio.end, header.nBlockAlign, header.nChannels,
                 header.nSamplesPerSec, temporary.fd(), job.designs, kDotPerBlock, written);
  if (decoded == DecodeStatus::kReadFailed) {
    const std::string reason = platform::lastFailure();
    temporary.discard();
    return failedAfterDots(job, text::kReadFailed, job.inPath(), reason, -1);
  }
  uint8_t pcm[kPcmHeaderBytes];
  pcmHeader(header, static_cast<uint32_t>(written + kRiffSizeOverData),
            static_cast<uint32_t>(written), pcm);
  // The mark moves from the start to the end before the header takes its place.
  const bool complete = decoded == DecodeStatus::kDone &&
                        temporary.markEnd(kPcmHeaderBytes + written, job.inName) &&
                        platform::writeAt(temporary.fd(), pcm, sizeof pcm, 0) &&
                        platform::copyOwnerAndMode(temporary.fd(), info) && temporary.flushed();
  if (!complete) {
    const std::string reason = platform::lastFailure();
    temporary.discard();
    return failedAfterDots(job, text::kWriteFailed, job.outPath(), reason, -4);
  }
  return 0;
}

// "a.pcm" beside "a.wav" holds that recording's marked result between the two renames on a
// file system without exchange, and then shares its backup name "a.voc": its mark is the only
// proof of what it is, so it is never cut there. (A recording itself named "x.pcm", killed in the
// same window, keeps a harmless mark after its data.)
bool isTemporaryName(const std::string& name) {
  constexpr char kTemporaryExtension[] = ".pcm";
  const size_t length = sizeof kTemporaryExtension - 1;
  return name.size() > length &&
         platform::sameName(name.substr(name.size() - length), kTemporaryExtension);
}

// A killed run's result under the recording's name that still ends in its mark: cut off once
// the recording is closed, as Windows lets no one write a file this run holds open.
constexpr int kMarkToCut = 1;

int cutResultMark(const Job& job, const platform::FileInfo& info) {
  const std::string backup = backupName(job.inName);
  if (!trimResultMark(job.folder, job.inName, info, backup)) {
    const std::string reason = platform::lastFailure();
    return failed(job, text::kWriteFailed, job.inPath(), reason, -4);
  }
  print(text::kLeftoverFinished, job.inPath().c_str(), (job.folder.prefix + backup).c_str());
  return 0;
}

// Prints why the temporary name cannot be used; 0 when it can.
int temporaryNameRefused(const Job& job, Leftover leftover) {
  if (leftover == Leftover::kBusy) {
    print(text::kBeingConverted, job.inPath().c_str());
    return -2;
  }
  if (leftover == Leftover::kNotOurs) {
    print(text::kTemporaryTaken, job.outPath().c_str(), job.inPath().c_str());
    return -2;
  }
  if (leftover == Leftover::kNameTooLong) {
    print(text::kTemporaryNameTooLong, job.outPath().c_str(), job.inPath().c_str());
    return -2;
  }
  return 0;
}

int convertOpen(int inFd, const Job& job, const platform::FileInfo& info) {
  // A live run holds its input: no other run takes it for a killed run's leftover.
  if (platform::lockShared(inFd) == platform::LockStatus::kHeldElsewhere) {
    if (platform::heldByAnotherRun(inFd)) {
      print(text::kBeingConverted, job.inPath().c_str());
      return -2;
    }
    // Unmarked: another program's lock, or another run's let go between the two looks.
    if (platform::lockShared(inFd) == platform::LockStatus::kHeldElsewhere) {
      print(text::kLockedElsewhere, job.inPath().c_str());
      return -2;
    }
  }
  if (!platform::noOtherWriter(inFd)) {
    print(text::kStillWritten, job.inPath().c_str());
    return -1;
  }
  // Another run may have put its result in place between this run's open and its lock: the name
  // then names that result, and the file open here is its backup.
  int status = goneMeanwhile(job, info);
  if (status != 0) return status;
  // What a killed run left is finished or cleared first: its backup link would be taken for a
  // backup, its result for a file that is not MS ADPCM. Only a recording's own temporary name
  // can hold it.
  Leftover leftover = Leftover::kNone;
  const std::string backup = backupName(job.inName);
  if (!platform::sameName(job.outName, job.inName) && !platform::sameName(backup, job.inName)) {
    leftover = clearLeftover(job.folder, job.outName, backup, info, inFd);
    if (leftover == Leftover::kCleared) print(text::kLeftoverRemoved, job.outPath().c_str());
    if (leftover == Leftover::kNotRemoved) {
      const std::string reason = platform::lastFailure();
      print(text::kLeftoverNotRemoved, job.outPath().c_str(), reason.c_str(), job.inPath().c_str());
      return -4;
    }
    // The shared lock on the input shows that no live run is about to cut the mark itself.
    if (!isTemporaryName(job.inName) && endsInResultMark(inFd, info, job.folder, backup)) {
      return kMarkToCut;
    }
    if (leftover == Leftover::kFinished) {
      print(text::kLeftoverFinished, job.inPath().c_str(), (job.folder.prefix + backup).c_str());
      return 0;
    }
  }
  WaveHeader header;
  Audio audio = {0, 0};
  status = checkInput(inFd, job, info, header, audio);
  if (status == 0) status = temporaryNameRefused(job, leftover);
  if (status != 0) return status;
  Temporary temporary;
  status = writeOutput(inFd, job, info, header, audio, temporary);
  if (status != 0) return status;
  // A recorder that opened it meanwhile may still add to what was read.
  if (!platform::noOtherWriter(inFd)) {
    print(text::kAfterDots);
    print(text::kStillWritten, job.inPath().c_str());
    return -1;
  }
  status = replaceWithBackup(job.folder, job.inName, temporary, info);
  if (status != 0) return status;
  print(text::kOk);
  return 0;
}

}  // namespace

int convertFile(const platform::Folder& folder, const std::string& inName,
                const std::string& outName, ResamplerDesigns& designs) {
  const Job job = {folder, inName, outName, designs};
  print(text::kConverting, job.inPath().c_str(), job.outPath().c_str());
  if (platform::nameIsAltered(inName)) {
    print(text::kNameAltered, job.inPath().c_str());
    return -1;
  }
  platform::FileInfo info;
  platform::FileHandle input(platform::openRecording(folder, inName, info));
  if (!input.valid()) {
    // Windows: a share mode that keeps this run out says only that another program holds it,
    // writing to it or reading it alone.
    if (platform::lastWasInUse()) {
      print(text::kHeldOpen, job.inPath().c_str());
      return -1;
    }
    if (platform::lastWasMissing()) {
      print(text::kGoneMeanwhile, job.inPath().c_str());
      return -1;
    }
    const std::string reason = platform::lastFailure();
    return failed(job, text::kOpenFailed, job.inPath(), reason, -1);
  }
  int status = convertOpen(input.get(), job, info);
  // Closed first: Windows lets no one write a file this run holds open.
  input.close();
  if (status == kMarkToCut) status = cutResultMark(job, info);
  return status;
}

int convertFile(const std::string& inPath, const std::string& outPath, ResamplerDesigns& designs) {
  const size_t separator = inPath.find_last_of("/\\");
  const std::string prefix = separator == std::string::npos ? "" : inPath.substr(0, separator + 1);
  platform::Folder folder;
  if (platform::openFolder(prefix, folder) != platform::FolderStatus::kOpened ||
      outPath.compare(0, prefix.size(), prefix) != 0) {
    const std::string reason = platform::lastFailure();
    print(text::kConverting, inPath.c_str(), outPath.c_str());
    print(text::kOpenFailed, inPath.c_str());
    print(text::kNotConverted, inPath.c_str(), reason.c_str());
    return -1;
  }
  return convertFile(folder, inPath.substr(prefix.size()), outPath.substr(prefix.size()), designs);
}

}  // namespace korvane
