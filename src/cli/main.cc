/*
 * Runs the batch on the platform's command line and exits with the batch's status.
 */
#include "cli/run_batch.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  return korvane::runBatch(korvane::platform::commandLine(argc, argv));
}
