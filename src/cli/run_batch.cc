#include "cli/run_batch.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/match_pattern.h"
#include "cli/split_path.h"
#include "console/print.h"
#include "console/texts.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "platform/native_path.h"
#include "platform/signals.h"
#include "wave/convert_file.h"

namespace korvane {

namespace {

// A closed standard descriptor that nothing can stand in for: a file the run opened would take
// its number and receive the console text.
constexpr char kNullDevice[] = "/dev/null";
constexpr char kTemporaryExtension[] = ".pcm";
// For a match that already ends in ".pcm", whose temporary name would be its own.
constexpr char kSecondTemporaryExtension[] = ".pcm.tmp";

}  // namespace

int runBatch(int argc, char** argv) {
  const bool guarded = platform::guardStandardDescriptors();
  platform::installSignalCleanup();
  platform::useUtf8Console();
  print(text::kBanner);
  if (!guarded) {
    // Printed where standard output is open; harmless where it is not, since no file is.
    print(text::kOpenFailed, kNullDevice);
    return 0;
  }
  const std::string pattern = argc < 2 ? "" : argv[1];
  if (argc < 2 || pattern == "--help" || pattern == "-h" || platform::isSystemHelpOption(pattern)) {
    print(text::kUsage1);
    print(text::kUsage2);
    print(text::kUsage3);
    return 0;
  }
  if (pattern == "--version") return 0;
  // A shell that expanded an unquoted pattern hands over every match; only the first is used.
  if (argc > 2) print(text::kOnlyFirstArgument, pattern.c_str());
  const PathParts parts = splitPath(pattern);
  const std::string prefix = platform::searchPrefix(parts.drive, parts.directory);
  const std::string mask = pattern.substr(prefix.size());

  // Every match is known before the first conversion, so the backups, results and temporaries
  // that the run makes are never taken for matches themselves.
  std::vector<std::string> names;
  // Opened once: a folder moved or swapped mid-run takes the run's files with it.
  platform::Folder folder;
  const platform::FolderStatus opened = platform::openFolder(prefix, folder);
  if (opened == platform::FolderStatus::kMissing) print(text::kFolderMissing, prefix.c_str());
  if (opened == platform::FolderStatus::kFailed ||
      (opened == platform::FolderStatus::kOpened &&
       platform::listMatches(folder, mask, matchPattern, names) == platform::ListStatus::kFailed)) {
    print(text::kSearchFailed, pattern.c_str());
  }
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const std::string stem = splitName(name).name;
    std::string outName = stem + kTemporaryExtension;
    if (platform::sameName(outName, name)) outName = stem + kSecondTemporaryExtension;
    convertFile(folder, name, outName);
    fflush(stdout);
  }
  platform::closeFolder(folder);
  return 0;
}

}  // namespace korvane
