/*
 * Turns argv-style words into an Options record in one pass over the words after the program's
 * name. Each word is taken as the end-of-options marker, a job count, an option, the pattern or an
 * extra argument. Usage problems are not printed here: the first bad count, clashing mode and
 * unknown option are kept in fields for the caller to report. holdsWildcard is a separate test on
 * the pattern alone.
 */
#include "cli/options.h"

#include "platform/console.h"

namespace korvane {

namespace {

// A count of jobs, 0 to 999; -1 for anything else.
int jobsOf(const std::string& text) {
  // Three digits at most keeps stoi in range and the result within 0 to 999. A sign, a space or
  // empty text fails, so "12x" and "1000" both give -1.
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoi(text);
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // After the pattern, a word that begins with '-' is only an option if it is a known one:
    // an unquoted "*.wav" that the shell expanded may hand over "-take2.wav".
    const bool known = word == "--strict" || word == "--dry-run" || word == "-n" ||
                       word == "--check" || word == "--undo" || word == "--synchronous" ||
                       word == "-r" || word == "--recursive" || word == "-q" || word == "--quiet" ||
                       word == "--help" || word == "-h" || word == "--version" ||
                       platform::isSystemHelpOption(word);
    // -j N, --jobs N, -jN, --jobs=N: the count is the option's, never the pattern.
    const bool jobsWord = word == "-j" || word == "--jobs" || word.rfind("--jobs=", 0) == 0 ||
                          (word.size() > 2 && word.rfind("-j", 0) == 0 && word[2] != '-');
    // Only the first "--" ends the options; a later one is taken as the pattern or an extra
    // argument.
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && jobsWord) {
      std::string count;
      if (word == "-j" || word == "--jobs") {
        // The next word is taken as the count whatever it is, so "-j --strict" makes "--strict"
        // the bad count. A bare "-j" at the end leaves the count empty, and the word itself is
        // kept.
        if (i + 1 < arguments.size()) count = arguments[++i];
      } else {
        // Skips "--jobs=" (7 characters) or "-j" (2), so "--jobs=4" and "-j4" both give "4".
        count = word.substr(word[1] == '-' ? 7 : 2);
      }
      options.jobs = jobsOf(count);
      // Only the first bad count is kept. A later good count still overwrites jobs, but badJobs
      // stays set.
      if (options.jobs < 0 && options.badJobs.empty())
        options.badJobs = count.empty() ? word : count;
    } else if (!optionsEnded &&
               (known || (!options.hasPattern && word.size() > 1 && word[0] == '-'))) {
      if (word == "--strict") {
        options.strict = true;
      } else if (word == "--synchronous") {
        options.synchronous = true;
      } else if (word == "-r" || word == "--recursive") {
        options.recursive = true;
      } else if (word == "-q" || word == "--quiet") {
        options.quiet = true;
      } else if (word == "--dry-run" || word == "-n" || word == "--check" || word == "--undo") {
        const Mode mode = word == "--check"  ? Mode::kCheck
                          : word == "--undo" ? Mode::kUndo
                                             : Mode::kDryRun;
        // Repeating one mode is no clash. "--check --undo" keeps "--undo" as the clash and leaves
        // the mode at kUndo.
        if (options.mode != Mode::kConvert && options.mode != mode && options.secondMode.empty()) {
          options.secondMode = word;
        }
        options.mode = mode;
      } else if (word == "--version") {
        options.version = true;
      } else if (known) {
        options.help = true;
      } else if (options.unknownOption.empty()) {
        options.unknownOption = word;
      }
    } else if (!options.hasPattern) {
      options.hasPattern = true;
      options.pattern = word;
    } else {
      options.extraArguments.push_back(word);
    }
  }
  return options;
}

bool holdsWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

}  // namespace korvane
