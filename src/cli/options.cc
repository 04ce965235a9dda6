#include "cli/options.h"

#include "platform/console.h"

namespace korvane {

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
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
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
