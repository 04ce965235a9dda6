#ifndef KORVANE_CONVERT_RESULT_CHECK_H_
#define KORVANE_CONVERT_RESULT_CHECK_H_

#include <cstdint>
#include <string>

#include "in_place/names.h"
#include "outcome/outcome.h"
#include "pipeline/decode_data.h"
#include "platform/file_io.h"
#include "platform/folder.h"

namespace korvane {

// What a check found of a result open as `resultFd`, beside the backup of `names`: kMatchesBackup
// where its first `resultSize` bytes are the whole conversion of the backup; otherwise why not
// (kDiffersFromBackup, kUnfinished, kNotConvertedYet, kNoBackup, kBackupNotMsAdpcm, kNoWave or
// a failure). A result that still ends in a killed run's mark naming the backup is kUnfinished,
// unless `throughMark`: then it is compared without its trailer, and `marked` says so.
struct ResultCheck {
  Outcome outcome;
  bool marked = false;
};
ResultCheck checkResult(const platform::Folder& folder, const Names& names, int resultFd,
                        const platform::FileInfo& result, Pipeline& pipeline, bool throughMark);

// The two files a comparison reads, as the console names them.
struct Compared {
  int resultFd;
  uint64_t resultSize;  // the bytes of the result compared: a trailer after them is not
  std::string resultPath;
  int originalFd;
  const platform::FileInfo& original;
  std::string originalPath;
};

// Whether the result is exactly the conversion of the MS ADPCM original: kMatchesBackup or
// kDiffersFromBackup (file: the result, other: the original), kBackupNotMsAdpcm, or kReadFailed
// of the one that could not be read.
Outcome compareWithConversion(const Compared& files, Pipeline& pipeline);

}  // namespace korvane

#endif  // KORVANE_CONVERT_RESULT_CHECK_H_
