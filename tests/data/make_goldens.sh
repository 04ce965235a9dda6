#!/usr/bin/env bash
# Writes what Korvane made of every fixture it resamples, its samples without the header, as
# X.korvane8k.s16: the tests compare every build's resampling with these bit for bit, so that
# a platform whose arithmetic differs (an x87 build, a compiler's contraction) is caught, not
# compared with itself. Run once after make_fixtures.sh, from this folder, with a korvane build
# whose resampling was checked against sox (Resampler.AgreesWithSoxOnRealRecordings):
#
#   bash make_goldens.sh ../../build/korvane
set -euo pipefail
korvane=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in *.wav; do
  [[ $(sox --i -r "$f") == 8000 ]] && continue
  cp "$f" "$work/$f"
  (cd "$work" && "$korvane" "$f" >/dev/null)
  # Korvane's header is always 46 bytes: RIFF, an 18-byte format chunk and the data chunk's.
  [[ $(head -c 42 "$work/$f" | tail -c 4) == data ]] || { echo "$f: not Korvane's header" >&2; exit 1; }
  tail -c +47 "$work/$f" >"${f%.wav}.korvane8k.s16"
  rm "$work"/*
done
