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

// The separator the pattern's folders are written with, or the system's own.
char separatorOf(const std::string& pattern) {
  const size_t used = pattern.find_last_of("/\\");
  return used == std::string::npos ? platform::preferredSeparator() : pattern[used];
}

// A folder typed where a pattern belongs ("rec", "rec/"): the pattern it was most likely meant
// as, built from what was typed.
bool saidFolderAlone(const std::string& pattern) {
  if (pattern.empty() || holdsWildcard(pattern)) return false;
  const bool endsInSeparator = pattern.back() == '/' || pattern.back() == '\\';
  const std::string prefix = endsInSeparator ? pattern : pattern + separatorOf(pattern);
  platform::Folder folder;
  if (platform::openFolder(prefix, folder) != platform::FolderStatus::kOpened) return false;
  std::string typed = pattern;
  while (typed.size() > 1 && (typed.back() == '/' || typed.back() == '\\')) typed.pop_back();
  print(text::kFolderAlone, typed.c_str(), (prefix + "*.wav").c_str());
  return true;
}

// What a run takes to each folder of its pattern.
struct Run {
  const Options& options;
  const std::string& mask;
  Pipeline& pipeline;
  ConsoleReport& report;
};

// The matches of one folder, converted (or checked, previewed, undone) in name order. False
// where the folder could not be listed.
bool runFolder(const platform::Folder& folder, const Run& run) {
  const Options& options = run.options;
  std::set<std::string> finished;
  // A check looks only at what the pattern matches.
  if (options.mode != Mode::kCheck) {
    finished =
        finishResultsAwaitingTheirNames(folder, run.mask, options.mode, run.pipeline, run.report);
  }
  // Every match is known before the first conversion, so the backups, results and temporaries
  // that the run makes are never taken for matches themselves.
  std::vector<std::string> names;
  std::string reason;
  const bool listed = platform::listMatches(folder, run.mask, matchPattern, names, &reason) ==
                      platform::ListStatus::kListed;
  if (!listed && options.recursive) {
    print(text::kFolderUnreadable, folder.prefix.empty() ? "." : folder.prefix.c_str(),
          reason.c_str());
  } else if (!listed) {
    print(text::kSearchFailed, (folder.prefix + run.mask).c_str());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (finished.count(name) != 0) continue;
    ConsoleReport& report = run.report;
    switch (options.mode) {
      case Mode::kConvert:
        report.finished(
            convertFile(folder, name, run.pipeline, report,
                        options.synchronous ? Durability::kSynchronous : Durability::kCached));
        break;
      case Mode::kDryRun:
        report.finished(previewFile(folder, name, report));
        break;
      case Mode::kCheck:
        report.started(folder.prefix + name, "");
        report.finished(checkFile(folder, name, run.pipeline));
        break;
      case Mode::kUndo:
        report.finished(undoFile(folder, name, run.pipeline, report));
        break;
    }
    platform::flushConsole();
  }
  return listed;
}

// `folder`, then every folder below it that a walk enters, depth first, each folder's
// subfolders in name order (as `find` lists a tree, sorted). A folder that cannot be listed or
// opened is said with the system's words, and the walk goes on. False where any could not.
bool runTree(const platform::Folder& folder, char separator, const Run& run) {
  // A folder that could not be listed is said once, and not entered further.
  if (!runFolder(folder, run)) return false;
  bool whole = true;
  std::vector<std::string> subfolders;
  std::string reason;
  if (platform::listSubfolders(folder, subfolders, reason) != platform::ListStatus::kListed) {
    print(text::kFolderUnreadable, folder.prefix.empty() ? "." : folder.prefix.c_str(),
          reason.c_str());
    whole = false;
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : subfolders) {
    platform::Folder below;
    const platform::FolderStatus opened =
        platform::openSubfolder(folder, name, separator, below, reason);
    if (opened == platform::FolderStatus::kMissing) continue;  // gone, or a link put there since
    if (opened != platform::FolderStatus::kOpened) {
      print(text::kFolderUnreadable, below.prefix.c_str(), reason.c_str());
      whole = false;
      continue;
    }
    whole = runTree(below, separator, run) && whole;
  }
  return whole;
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
  // An empty pattern matches nothing anywhere: a variable that a script left unset.
  const bool usageError = !options.unknownOption.empty() || !options.secondMode.empty() ||
                          (!options.hasPattern && !options.help && !options.version) ||
                          (options.hasPattern && options.pattern.empty());
  if (!options.unknownOption.empty()) print(text::kUnknownOption, options.unknownOption.c_str());
  if (!options.secondMode.empty()) print(text::kModesClash, options.secondMode.c_str());
  if (options.help || usageError) {
    print(text::kUsage1);
    print(text::kUsage2);
    print(text::kUsage3);
    if (usageError) return status(kExitUsage);
    print(text::kHelpRecursive);
    print(text::kHelpQuiet);
    print(text::kHelpStrict);
    print(text::kHelpDryRun);
    print(text::kHelpCheck);
    print(text::kHelpUndo);
    print(text::kHelpSynchronous);
    print(text::kHelpHelp);
    print(text::kHelpVersion);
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

  // Opened once: a folder moved or swapped mid-run takes the run's files with it.
  platform::Folder folder;
  const platform::FolderStatus opened = platform::openFolder(prefix, folder);
  // A folder that is not there fails a scheduler's run: a typo in a crontab, a drive not mapped.
  bool whole = opened == platform::FolderStatus::kOpened;
  if (opened == platform::FolderStatus::kMissing) {
    print(holdsWildcard(prefix) ? text::kWildcardInFolder : text::kFolderMissing, prefix.c_str());
  } else if (opened == platform::FolderStatus::kFailed) {
    print(text::kSearchFailed, pattern.c_str());
  }
  ConsoleReport report(options.mode, options.quiet);
  // The resampler's filters, designed once for each rate the run meets, in every folder.
  Pipeline pipeline;
  const Run run = {options, mask, pipeline, report};
  if (whole) {
    whole = options.recursive ? runTree(folder, separatorOf(pattern), run) : runFolder(folder, run);
  }
  report.summary();
  return status(!whole || report.tally().refused != 0 ? kExitRefused : kExitDone);
}

}  // namespace korvane
