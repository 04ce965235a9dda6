#ifndef KORVANE_CLI_OPTIONS_H_
#define KORVANE_CLI_OPTIONS_H_

#include <string>
#include <vector>

namespace korvane {

// What a run does with its matches.
enum class Mode {
  kConvert,
  kDryRun,  // say what a conversion would do, and do nothing
  kCheck,   // say whether each result is still the conversion of its backup, and do nothing
  kUndo,    // put each original back whose result is still its exact conversion
};

// What the command line asks for. Options may stand before or after the pattern; "--" ends
// them, so that a name beginning with '-' can be given as the pattern.
struct Options {
  bool help = false;
  bool version = false;
  bool strict = false;       // the exit status tells a refusal
  bool synchronous = false;  // each result on the disk before it takes its name
  bool recursive = false;    // the pattern's last component in its folder and every one below
  bool quiet = false;        // no dots: each recording's lines and messages stay
  int jobs = 1;              // with -r, folders at once; 0 for one a processor
  std::string badJobs;       // what was given to -j where a number belongs: a usage error
  Mode mode = Mode::kConvert;
  std::string secondMode;     // a second mode asked for besides the first: a usage error
  std::string unknownOption;  // the first word taken for an option that is none
  bool hasPattern = false;
  std::string pattern;
  std::vector<std::string> extraArguments;  // words after the pattern that are no option
};

// `arguments` as in argv: the program's own name first.
Options parseOptions(const std::vector<std::string>& arguments);

// Whether the pattern holds a wildcard: a shell that expands patterns never hands one on, so
// more than one argument after such a pattern was typed so.
bool holdsWildcard(const std::string& pattern);

}  // namespace korvane

#endif  // KORVANE_CLI_OPTIONS_H_
