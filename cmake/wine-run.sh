#!/bin/sh
# Runs a cross-built .exe under Wine, in a prefix beside this build: WINEPREFIX must be set.
# The first call makes the prefix and starts a persistent wineserver with its standard streams
# on /dev/null, so that no Wine process started in the background holds the pipes of CTest or
# of a test's own child process. `wineserver -k` with the same WINEPREFIX ends it.
set -e
export WINEDEBUG=-all
# Wine maps pages of its own at fixed addresses in every process it starts. Now and then the
# randomised layout of the Linux process has put something there first, and the program never
# runs: "failed to map the shared user data: c0000018", then "ShellExecuteEx failed: Internal
# error" from Wine's fallback launcher. Here that was one start in about 4,000 under load (4 in
# 18,000), and none in 16,000 with address randomisation off, which every process started from
# here inherits. Where a container forbids turning it off, Wine runs as it is.
steady=""
if setarch "$(uname -m)" -R true 2>/dev/null; then steady="setarch $(uname -m) -R"; fi
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    $steady wineboot -i </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.ready"
  fi
) 9>"$WINEPREFIX.lock"
exec $steady wine "$@"
