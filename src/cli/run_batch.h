#ifndef KORVANE_CLI_RUN_BATCH_H_
#define KORVANE_CLI_RUN_BATCH_H_

#include <string>
#include <vector>

namespace korvane {

// The exit statuses of --strict; without it the status is always kExitDone.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // a match, or the search, was refused
inline constexpr int kExitUsage = 2;    // an unknown option, no pattern, a folder alone

// The program: converts every plain file that the pattern on the command line matches; the
// program's own name comes first, as in argv. Returns the exit status.
int runBatch(const std::vector<std::string>& arguments);

}  // namespace korvane

#endif  // KORVANE_CLI_RUN_BATCH_H_
