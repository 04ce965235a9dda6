#include "wave/convert_file.h"

#include <cinttypes>
#include <cstdio>

#include "console/texts.h"
#include "platform/file_io.h"
#include "wave/backup_name.h"
#include "wave/decode_data.h"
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

// Closes (unless already closed, -1) and removes an output that will not be used, and prints
// why.
int abandonOutput(int outFd, const std::string& outPath, const char* message,
                  const std::string& subject, int status) {
  if (outFd >= 0) platform::closeFile(outFd);
  discardTemporary(outPath);
  printf(text::kAfterDots);
  printf(message, subject.c_str());
  return status;
}

// Reads and tests the input's headers; prints why and returns a negative status when the file
// is not to be converted.
int checkInput(int inFd, const std::string& inPath, const std::string& outPath,
               const platform::FileInfo& info, WaveHeader& header, Audio& audio) {
  HeaderStatus found = readWaveHeaders(inFd, header, audio.begin);
  // A "data" header past the size seen at opening means the file grew meanwhile: judged as the
  // file it was.
  if (found == HeaderStatus::kFound && audio.begin > info.size) found = HeaderStatus::kNoWave;
  if (found == HeaderStatus::kFound) audio.end = findDataEnd(header, audio.begin, info.size);
  if (found == HeaderStatus::kReadFailed) {
    printf(text::kReadFailed, inPath.c_str());
    return -1;
  }
  if (found == HeaderStatus::kNoWave) {
    printf(text::kNoWave);
    return -2;
  }
  if (!isMsAdpcm(header)) {
    printf(text::kNotMsAdpcm);
    return -3;
  }
  // Both would leave no copy of the input: its backup would be itself, or its output would be
  // written over it.
  const std::string backup = backupName(inPath);
  if (backup == inPath) {
    printf(text::kOwnBackup, inPath.c_str());
    return -5;
  }
  if (outPath == inPath) {
    printf(text::kOpenFailed, outPath.c_str());
    return -2;
  }
  // Found before decoding, so that no work is wasted; the rename that refuses to replace stays
  // the guarantee.
  if (platform::pathExists(backup)) {
    printf(text::kBackupExists, backup.c_str());
    return -4;
  }
  if (outputDataBytes(audio.end - audio.begin, header.nBlockAlign, header.nChannels,
                      header.nSamplesPerSec) +
          kRiffSizeOverData >
      kMaxRiffSize) {
    printf(text::kTooLarge, inPath.c_str());
    return -4;
  }
  return 0;
}

// Writes the whole PCM file to `outPath` and closes it; on failure removes it again.
int writeOutput(int inFd, const std::string& inPath, const std::string& outPath,
                const platform::FileInfo& info, const WaveHeader& header, const Audio& audio) {
  const int outFd = createTemporary(outPath);
  if (outFd < 0) {
    printf(text::kOpenFailed, outPath.c_str());
    return -2;
  }
  printf(text::kCurTell, audio.begin, static_cast<unsigned>(header.nBlockAlign));
  uint8_t pcm[kPcmHeaderBytes];
  pcmHeader(header, header.riffSize, 0, pcm);
  if (!platform::writeAll(outFd, pcm, sizeof pcm)) {
    return abandonOutput(outFd, outPath, text::kWriteFailed, outPath, -4);
  }
  uint64_t written = 0;
  const DecodeStatus decoded = decodeData(inFd, audio.begin, audio.end, header.nBlockAlign,
                                          header.nChannels, header.nSamplesPerSec, outFd, written);
  if (decoded == DecodeStatus::kReadFailed) {
    return abandonOutput(outFd, outPath, text::kReadFailed, inPath, -1);
  }
  if (decoded == DecodeStatus::kWriteFailed) {
    return abandonOutput(outFd, outPath, text::kWriteFailed, outPath, -4);
  }
  pcmHeader(header, static_cast<uint32_t>(written + kRiffSizeOverData),
            static_cast<uint32_t>(written), pcm);
  if (!platform::writeAt(outFd, pcm, sizeof pcm, 0) || !platform::copyOwnerAndMode(outFd, info)) {
    return abandonOutput(outFd, outPath, text::kWriteFailed, outPath, -4);
  }
  if (!platform::closeFile(outFd))
    return abandonOutput(-1, outPath, text::kWriteFailed, outPath, -4);
  return 0;
}

}  // namespace

int convertFile(const std::string& inPath, const std::string& outPath) {
  printf(text::kConverting, inPath.c_str(), outPath.c_str());
  platform::FileInfo info;
  const int inFd = platform::openInput(inPath, info);
  if (inFd < 0) {
    printf(text::kOpenFailed, inPath.c_str());
    return -1;
  }
  WaveHeader header;
  Audio audio = {0, 0};
  int status = checkInput(inFd, inPath, outPath, info, header, audio);
  if (status == 0) status = writeOutput(inFd, inPath, outPath, info, header, audio);
  platform::closeFile(inFd);
  if (status != 0) return status;
  status = replaceWithBackup(inPath, outPath, info);
  if (status != 0) return status;
  printf(text::kOk);
  return 0;
}

}  // namespace korvane
