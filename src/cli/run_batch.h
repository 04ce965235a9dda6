#ifndef KORVANE_CLI_RUN_BATCH_H_
#define KORVANE_CLI_RUN_BATCH_H_

#include <string>
#include <vector>

namespace korvane {

// The program: converts every plain file that arguments[1], a path pattern, matches; the
// program's own name comes first, as in argv. Returns the exit status, always 0.
int runBatch(const std::vector<std::string>& arguments);

}  // namespace korvane

#endif  // KORVANE_CLI_RUN_BATCH_H_
