// A real korvane process held in the middle of writing its result: its console is a pipe of one
// page that nobody reads, and the recording prints far more dots than that. POSIX only.
#ifndef KORVANE_TESTS_HELD_RUN_H_
#define KORVANE_TESTS_HELD_RUN_H_

#include <sys/types.h>

#include <string>

namespace korvane {

struct Child {
  pid_t pid;
  int console;  // read end of its standard output
};

// Starts korvane on `pattern` in `directory`; with interrupts ignored, as a shell starts a job
// in the background, when asked.
Child startKorvane(const std::string& directory, const std::string& pattern,
                   bool interruptIgnored = false);

// Waits up to 20 s for `path` to exist.
bool waitForFile(const std::string& path);

struct Finished {
  std::string console;
  int status;           // as waitpid() gives it
  std::string summary;  // the closing line of counts, taken out of `console`
};

// Reads the rest of the console, which lets the run go on, and waits for its end.
Finished drain(const Child& child);

}  // namespace korvane

#endif  // KORVANE_TESTS_HELD_RUN_H_
