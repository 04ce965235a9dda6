/*
 * Runs the korvane binary as a child whose standard output is a one-page pipe, so the child blocks
 * once its console fills. Callers start it, wait for a file it makes, act on the folder, then
 * drain() the pipe, which lets the child finish, and reap it.
 */
#include "held_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace korvane {

Child startKorvane(const std::string& directory, const std::string& pattern,
                   bool interruptIgnored) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  // After 4096 unread bytes, the child's next write blocks, which holds it in the middle of its
  // run.
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (interruptIgnored) signal(SIGINT, SIG_IGN);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(KORVANE_BINARY, KORVANE_BINARY, pattern.c_str(), static_cast<char*>(nullptr));
    // Exit code 126 marks a failed chdir and 127 a failed exec, in the status that drain()
    // returns.
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 20000; ++i) {
    if (fileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

Finished drain(const Child& child) {
  Finished finished = {"", 0, ""};
  char buffer[65536];
  ssize_t got;
  while ((got = read(child.console, buffer, sizeof buffer)) > 0) {
    finished.console.append(buffer, static_cast<size_t>(got));
  }
  close(child.console);
  finished.summary = takeSummary(finished.console);
  waitpid(child.pid, &finished.status, 0);
  return finished;
}

}  // namespace korvane
