#include "cli/run_batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
#include "convert/own_names.h"
#include "convert/undo_file.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/machine.h"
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

// Says a folder of the tree that could not be listed or opened.
void sayUnreadable(const std::string& prefix, const std::string& reason) {
  print(text::kFolderUnreadable, prefix.empty() ? "." : prefix.c_str(), reason.c_str());
  printGathered();
}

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
    sayUnreadable(folder.prefix, reason);
  } else if (!listed) {
    print(text::kSearchFailed, (folder.prefix + run.mask).c_str());
  }
  passOverOwnNames(run.mask, matchPattern, names);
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
    printGathered();
  }
  return listed;
}

// `folder`, then every folder below it that a walk enters, depth first, each folder's
// subfolders in name order (as `find` lists a tree, sorted); `take` is given each folder in
// turn. A folder that cannot be listed or opened is said with the system's words, not entered,
// and the walk goes on. False where any could not, or `take` said so.
template <typename Take>
bool walkTree(const platform::Folder& folder, char separator, Take& take) {
  std::vector<std::string> subfolders;
  std::string reason;
  if (platform::listSubfolders(folder, subfolders, reason) != platform::ListStatus::kListed) {
    sayUnreadable(folder.prefix, reason);
    return false;
  }
  bool whole = take(folder);
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : subfolders) {
    platform::Folder below;
    const platform::FolderStatus opened =
        platform::openSubfolder(folder, name, separator, below, reason);
    if (opened == platform::FolderStatus::kMissing) continue;  // gone, or a link put there since
    if (opened != platform::FolderStatus::kOpened) {
      sayUnreadable(below.prefix, reason);
      whole = false;
      continue;
    }
    whole = walkTree(below, separator, take) && whole;
  }
  return whole;
}

// The folders the walk hands to the jobs, a few at a time: each is held open until a job
// takes it.
class FolderQueue {
 public:
  explicit FolderQueue(size_t most) : most_(most) {}
  void push(std::unique_ptr<platform::Folder> folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return folders_.size() < most_; });
    folders_.push_back(std::move(folder));
    changed_.notify_all();
  }
  // Null once the walk has ended and every folder is taken.
  std::unique_ptr<platform::Folder> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !folders_.empty() || closed_; });
    if (folders_.empty()) return nullptr;
    std::unique_ptr<platform::Folder> folder = std::move(folders_.front());
    folders_.pop_front();
    changed_.notify_all();
    return folder;
  }
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  const size_t most_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<platform::Folder>> folders_;
  bool closed_ = false;
};

// One job: a thread, a slot for its temporary, a pipeline and a report of its own. No two jobs
// ever take one folder.
struct Job {
  explicit Job(const Options& options) : report(options.mode, options.quiet) {
    // The jobs use the cores already.
    pipeline.secondThread = false;
  }
  ConsoleReport report;
  Pipeline pipeline;
  bool whole = true;
  std::thread thread;
};

// The tree with `jobs` folders at once, threads rather than processes: one address space keeps
// every job's temporary in reach of the one signal handler, on Windows as on Linux, and the
// resampler's designs are made once a job.
bool runTreeInJobs(const platform::Folder& root, char separator, int jobs, const Options& options,
                   const std::string& mask, ConsoleReport& report) {
  FolderQueue queue(static_cast<size_t>(jobs));
  std::vector<std::unique_ptr<Job>> running;
  gatherConsole(true);
  // A job's thread takes a signal as the run's own thread does (a broken pipe is its own): the
  // handler removes every job's temporary, whichever thread it runs on.
  for (int slot = 1; slot <= jobs; ++slot) {
    running.push_back(std::make_unique<Job>(options));
    Job& job = *running.back();
    job.thread = std::thread([&queue, &job, &options, &mask, slot] {
      platform::becomeJob(slot);
      gatherConsole(true);
      const Run run = {options, mask, job.pipeline, job.report};
      while (const std::unique_ptr<platform::Folder> folder = queue.pop()) {
        job.whole = runFolder(*folder, run) && job.whole;
        printGathered();
      }
    });
  }
  auto take = [&queue](const platform::Folder& folder) {
    auto own = std::make_unique<platform::Folder>();
    if (!platform::duplicateFolder(folder, *own)) {
      sayUnreadable(folder.prefix, "no handle to spare");
      return false;
    }
    queue.push(std::move(own));
    return true;
  };
  bool whole = walkTree(root, separator, take);
  queue.close();
  for (const std::unique_ptr<Job>& job : running) {
    job->thread.join();
    report.absorb(job->report);
    whole = whole && job->whole;
  }
  gatherConsole(false);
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
                          !options.badJobs.empty() ||
                          (!options.hasPattern && !options.help && !options.version) ||
                          (options.hasPattern && options.pattern.empty());
  if (!options.unknownOption.empty()) print(text::kUnknownOption, options.unknownOption.c_str());
  if (!options.badJobs.empty()) print(text::kBadJobs, options.badJobs.c_str());
  if (!options.secondMode.empty()) print(text::kModesClash, options.secondMode.c_str());
  if (options.help || usageError) {
    print(text::kUsage1);
    print(text::kUsage2);
    print(text::kUsage3);
    if (usageError) return status(kExitUsage);
    print(text::kHelpRecursive);
    print(text::kHelpJobs);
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
  const int jobs = std::min(options.jobs == 0 ? platform::usableProcessors() : options.jobs,
                            platform::kMostJobs - 1);
  auto take = [&run](const platform::Folder& each) { return runFolder(each, run); };
  if (whole && options.recursive && jobs > 1) {
    whole = runTreeInJobs(folder, separatorOf(pattern), jobs, options, mask, report);
  } else if (whole && options.recursive) {
    whole = walkTree(folder, separatorOf(pattern), take);
  } else if (whole) {
    whole = runFolder(folder, run);
  }
  report.summary();
  return status(!whole || report.tally().refused != 0 ? kExitRefused : kExitDone);
}

}  // namespace korvane
