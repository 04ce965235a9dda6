#include "cli/run_batch.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/match_pattern.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/split_path.h"
#include "console/print.h"
#include "console/texts.h"
#include "convert/awaiting_names.h"
#include "convert/check_file.h"
#include "convert/convert_file.h"
#include "convert/undo_file.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/names.h"
#include "platform/native_path.h"
#include "platform/signals.h"

namespace korvane {

namespace {

// A closed standard descriptor that nothing can stand in for: a file the run opened would take
// its number and receive the console text.
constexpr char kNullDevice[] = "/dev/null";
// Results that a run killed between its two renames left at their temporary names, for
// recordings whose names the pattern matches: each is put under its recording's name, and
// reported as a conversion is; an undo puts the original there instead. Returns those names,
// which are then done.
std::set<std::string> finishResultsAwaitingTheirNames(const platform::Folder& folder,
                                                      const std::string& mask, Mode mode,
                                                      Pipeline& pipeline, ConsoleReport& report) {
  std::set<std::string> finished;
  for (const std::string& recording :
       recordingsAwaitingTheirResults(folder, mask, matchPattern, mode == Mode::kDryRun)) {
    const Outcome outcome = mode == Mode::kUndo
                                ? undoFile(folder, recording, pipeline, report)
                                : finishAwaiting(folder, recording, report, mode == Mode::kDryRun);
    if (mode != Mode::kConvert || outcome.kind == Outcome::Kind::kLeftoverFinished) {
      finished.insert(recording);
    }
    report.finished(outcome);
  }
  return finished;
}

// A folder typed where a pattern belongs ("rec", "rec/"): the pattern it was most likely meant
// as, built from what was typed.
bool saidFolderAlone(const std::string& pattern) {
  if (pattern.empty() || holdsWildcard(pattern)) return false;
  const bool endsInSeparator = pattern.back() == '/' || pattern.back() == '\\';
  const size_t used = pattern.find_last_of("/\\");
  const char separator = used == std::string::npos ? platform::preferredSeparator() : pattern[used];
  const std::string prefix = endsInSeparator ? pattern : pattern + separator;
  platform::Folder folder;
  if (platform::openFolder(prefix, folder) != platform::FolderStatus::kOpened) return false;
  std::string typed = pattern;
  while (typed.size() > 1 && (typed.back() == '/' || typed.back() == '\\')) typed.pop_back();
  print(text::kFolderAlone, typed.c_str(), (prefix + "*.wav").c_str());
  return true;
}

}  // namespace

int runBatch(const std::vector<std::string>& arguments) {
  const bool guarded = platform::guardStandardDescriptors();
  // Whatever way the run returns, what the console holds goes out.
  const struct FlushAtEnd {
    ~FlushAtEnd() { platform::flushConsole(); }
  } flushAtEnd;
  platform::setInterruptNotice(text::kInterrupted, text::kInterrupted);
  platform::installSignalCleanup();
  platform::useUtf8Console();
  print(text::kBanner);
  const Options options = parseOptions(arguments);
  // Without --strict the status is 0 whatever happened, as it always was.
  const auto status = [&options](int strictStatus) { return options.strict ? strictStatus : 0; };
  if (!guarded) {
    // Printed where standard output is open; harmless where it is not, since no file is.
    print(text::kOpenFailed, kNullDevice);
    return status(kExitRefused);
  }
  const bool usageError = !options.unknownOption.empty() || !options.secondMode.empty() ||
                          (!options.hasPattern && !options.help && !options.version);
  if (!options.unknownOption.empty()) print(text::kUnknownOption, options.unknownOption.c_str());
  if (!options.secondMode.empty()) print(text::kModesClash, options.secondMode.c_str());
  if (options.help || usageError) {
    print(text::kUsage1);
    print(text::kUsage2);
    print(text::kUsage3);
    if (usageError) return status(kExitUsage);
    print(text::kHelpStrict);
    print(text::kHelpDryRun);
    print(text::kHelpCheck);
    print(text::kHelpUndo);
    print(text::kHelpSynchronous);
    print(text::kHelpEndOfOptions);
    return status(kExitDone);
  }
  if (options.version) return status(kExitDone);
  const std::string& pattern = options.pattern;
  if (!options.extraArguments.empty()) {
    // A shell that expanded an unquoted pattern hands over every match, and never a wildcard.
    print(holdsWildcard(pattern) ? text::kOnePatternOnly : text::kOnlyFirstArgument,
          pattern.c_str());
  }
  if (saidFolderAlone(pattern)) return status(kExitUsage);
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
  ConsoleReport report(options.mode);
  // The resampler's filters, designed once for each rate the run meets.
  Pipeline pipeline;
  std::set<std::string> finished;
  // A check looks only at what the pattern matches.
  if (opened == platform::FolderStatus::kOpened && options.mode != Mode::kCheck) {
    finished = finishResultsAwaitingTheirNames(folder, mask, options.mode, pipeline, report);
  }
  bool searchFailed = false;
  if (opened == platform::FolderStatus::kFailed ||
      (opened == platform::FolderStatus::kOpened &&
       platform::listMatches(folder, mask, matchPattern, names) == platform::ListStatus::kFailed)) {
    print(text::kSearchFailed, pattern.c_str());
    searchFailed = true;
  }
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    if (finished.count(name) != 0) continue;
    switch (options.mode) {
      case Mode::kConvert:
        report.finished(
            convertFile(folder, name, pipeline, report,
                        options.synchronous ? Durability::kSynchronous : Durability::kCached));
        break;
      case Mode::kDryRun:
        report.finished(previewFile(folder, name, report));
        break;
      case Mode::kCheck:
        report.started(folder.prefix + name, "");
        report.finished(checkFile(folder, name, pipeline));
        break;
      case Mode::kUndo:
        report.finished(undoFile(folder, name, pipeline, report));
        break;
    }
    platform::flushConsole();
  }
  report.summary();
  return status(searchFailed || report.tally().refused != 0 ? kExitRefused : kExitDone);
}

}  // namespace korvane
