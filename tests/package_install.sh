#!/usr/bin/env bash
# Installs the Debian package as a user would, converts a recording with the installed korvane,
# checks what the package put where, and removes it again. Needs root (dpkg -i).
# Then checks the Windows zip: texts in Windows' line ends, programs without debug sections.
# Usage: tests/package_install.sh build-package/korvane_VERSION_ARCH.deb tests/data VERSION ZIP
set -euo pipefail
deb=$1
data=$(cd "$2" && pwd)
version=$3
zip=$(realpath "$4")

unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$zip")
for text in README.md LICENSE.txt korvane.txt; do
  file=$(echo "$unpacked"/*/"$text")
  # Every line ends in CR LF: as many CRs as LFs.
  [[ $(tr -cd '\r' <"$file" | wc -c) == $(tr -cd '\n' <"$file" | wc -c) ]]
done
for arch in x86_64 i686; do
  ! "$arch-w64-mingw32-objdump" -h "$unpacked"/*/"$arch"/korvane.exe | grep -q debug
done
# The manual as text holds the DIAGNOSTICS that the README points to.
grep -q '^DIAGNOSTICS' "$unpacked"/*/korvane.txt
rm -rf "$unpacked"
echo "zip $zip: texts in CR LF, the manual as text, programs stripped"

dpkg -i "$deb"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; dpkg -r korvane >/dev/null' EXIT

[[ $(dpkg-query -W -f='${Version}' korvane) == "$version" ]]
[[ -f /usr/share/doc/korvane/copyright && -f /usr/share/doc/korvane/README.md ]]
zcat /usr/share/man/man1/korvane.1.gz | grep -q "\"Korvane $version\""

cp "$data/sox_short.wav" "$scratch/a.wav"
(cd "$scratch" && korvane 'a.wav') >"$scratch/console"
head -1 "$scratch/console" | grep -qx "Korvane $version - MS ADPCM to 16-bit linear PCM wave converter"
tail -2 "$scratch/console" | head -1 | grep -q ' OK\.$'
tail -1 "$scratch/console" | grep -qx '1 converted, 0 refused, 0 left alone\.'
cmp "$scratch/a.voc" "$data/sox_short.wav"
# The result: a 46-byte header, then the reference decode of the recording.
[[ $(head -c 4 "$scratch/a.wav") == RIFF ]]
tail -c +47 "$scratch/a.wav" | cmp - "$data/sox_short.s16"
echo "package $deb: installed, converted a recording, removed"
