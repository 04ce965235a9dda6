#!/bin/sh
# Runs a cross-built .exe under Wine, in a prefix beside this build: WINEPREFIX must be set, and
# KORVANE_WINE_BITS to 32 or 64, the program's own width. The first call makes the prefix and
# starts a persistent wineserver with its standard streams on /dev/null, so that no Wine process
# started in the background holds the pipes of CTest or of a test's own child process.
# `wineserver -k` with the same WINEPREFIX ends it.
#
# `wine-run.sh --loader-check` only asks whether this kernel can start the loader for that width
# and makes no prefix: 0 when it can, 126 when the kernel refuses the loader's format, as a kernel
# without 32-bit programs does (Exec format error), and the loader's own status otherwise.
set -e
export WINEDEBUG=-all

# Debian's `wine` wrapper takes the 32-bit loader whenever wine32 is installed, for 64-bit
# programs too; on a kernel that cannot run 32-bit programs nothing would start. Each program is
# started by the loader of its own width instead. KORVANE_WINE32_LOADER and KORVANE_WINE64_LOADER
# name others (a loader that fails, to try the path of a kernel without 32-bit programs).
loader64=${KORVANE_WINE64_LOADER:-/usr/lib/wine/wine64}
[ -x "$loader64" ] || loader64=$(command -v wine64 || command -v wine)
if [ "${KORVANE_WINE_BITS:-64}" = 32 ]; then
  loader=${KORVANE_WINE32_LOADER:-/usr/lib/wine/wine}
  [ -x "$loader" ] || loader=$(command -v wine)
else
  loader=$loader64
fi

if [ "${1-}" = --loader-check ]; then
  status=0
  "$loader" --version >/dev/null 2>&1 || status=$?
  # 126 from a loader that exists and may be run is the kernel refusing its format; anything
  # else that fails is Wine's own failure and is passed on as it is.
  if [ "$status" = 126 ] && [ ! -x "$loader" ]; then status=1; fi
  exit "$status"
fi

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
    # The prefix is a 64-bit one whatever the program's width, so the 64-bit loader makes it.
    WINELOADER=$loader64 $steady "$loader64" wineboot.exe -i </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.ready"
  fi
) 9>"$WINEPREFIX.lock"
export WINELOADER="$loader"
exec $steady "$loader" "$@"
