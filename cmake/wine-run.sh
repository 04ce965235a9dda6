#!/bin/sh
# Runs a cross-built .exe under Wine, in a prefix beside this build: WINEPREFIX must be set.
# The first call makes the prefix and starts a persistent wineserver with its standard streams
# on /dev/null, so that no Wine process started in the background holds the pipes of CTest or
# of a test's own child process. `wineserver -k` with the same WINEPREFIX ends it.
set -e
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.ready"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
