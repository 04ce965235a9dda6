#!/usr/bin/env bash
# Whole-process comparison of korvane with what a user would run instead (a loop of sox or of
# ffmpeg over the same files; sox resampling a 44.1 kHz recording to 8000 Hz), with the I/O
# floor (io_floor: only reading the input and writing a file of the output's size; also with its
# bytes made anew before each write, on the writing thread or handed from another), with itself
# on one thread (korvane on one core, where it starts no second thread), of the tree recipe on one core against two, and on a busy
# machine (two at once, or beside a busy loop) against the same runs pinned to a core each; then the
# decoder benchmark and the resampler's figures, in the same run.
#
#   bench/compare.sh [build-bench] [runs] [baseline-build]
#
# With a baseline (another checkout's build-bench), every korvane workload is also run with the
# baseline's korvane, interleaved, and a table of before and after follows.
#
# Every timed command, korvane's and the floor's alike, runs on a folder restored from its
# original a moment before (removed, copied anew, then `sync`), so that both read an input just
# copied and write a new file beside it in the same folder; nothing else runs meanwhile.
#
# Needs bash, sox, ffmpeg, espeak-ng, GNU time, findutils and taskset (util-linux). Prints the best of several
# interleaved runs of each contender, the ratios (lower is better for korvane ÷ other), peak
# memory, the system calls a recording of the archive (where strace is installed), and the
# decoder's samples per second for every path.
set -euo pipefail
build=$(realpath "${1:-build-bench}")
runs=${2:-5}
baseline=${3:+$(realpath "$3")}
korvane=$build/korvane
floor=$build/bench/io_floor
batch_floor=$build/bench/batch_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making recordings in $work ..."
mkdir batch long stereo minute tree cd44
espeak-ng -w speech.wav "A short note, recorded on the move."
sox speech.wav -r 8000 -c 1 -b 16 speech8k.wav
for i in $(seq -w 1 200); do
  sox speech8k.wav -e ms-adpcm "batch/rec$i.wav" pitch $((10#$i % 50))
done
n=0
for d in $(seq -w 1 20); do
  mkdir "tree/f$d"
  for i in $(seq -w 1 20); do
    n=$((n % 200 + 1))
    cp "batch/rec$(printf %03d $n).wav" "tree/f$d/rec$i.wav"
  done
done
sox -n -r 8000 -c 1 -b 16 tone.wav synth 3600 sine 300-3000 tremolo 5 40
sox tone.wav -e ms-adpcm long/hour.wav
sox -n -r 8000 -c 2 -b 16 tone2.wav synth 3600 sine 300-3000 sine 500-2000 tremolo 5 40
sox tone2.wav -e ms-adpcm stereo/hour.wav
sox -n -r 8000 -c 1 -b 16 tone1.wav synth 60 sine 300-3000 tremolo 5 40
sox tone1.wav -e ms-adpcm minute/minute.wav
sox -n -r 44100 -c 2 -b 16 tone44.wav synth 3600 sine 300-3000 sine 500-2000 tremolo 5 40
sox tone44.wav -e ms-adpcm cd44/hour.wav
rm tone.wav tone1.wav tone2.wav tone44.wav
# An archive as users hold one: 2,000 short recordings (85% 8 kHz mono, 10% 22.05 kHz, 5% 44.1
# kHz) in one folder, and the same in a tree of 200 folders of 10.
mkdir archive archtree
sox speech.wav -r 22050 -c 1 -b 16 speech22k.wav
sox speech.wav -r 44100 -c 1 -b 16 speech44k.wav
for i in $(seq -w 1 2000); do
  case $((10#$i % 20)) in
    0) source=speech44k.wav ;;
    1 | 2) source=speech22k.wav ;;
    *) source=speech8k.wav ;;
  esac
  sox "$source" -e ms-adpcm "archive/r$i.wav" pitch $((10#$i % 50))
done
for i in $(seq -w 1 2000); do
  d=archtree/f$(printf %03d $(((10#$i - 1) / 10 + 1)))
  mkdir -p "$d" && cp "archive/r$i.wav" "$d/"
done
# Archives as they are: 2,000 recordings of 5 to 60 s (85% 8 kHz mono, 10% 22.05 kHz, 5% 44.1
# kHz) as ffmpeg writes them (1024-byte blocks), 56 lengths at each rate, each another sweep; in
# one folder and in 200 folders of 10.
mkdir longsrc longarch longtree
for s in $(seq 5 60); do
  for r in 8000 22050 44100; do
    sox -n -r $r -c 1 -b 16 longsrc/t.wav synth $s sine $((200 + s * 7))-$((2000 + s * 20)) \
      tremolo $((3 + s % 7)) 40 gain -3
    ffmpeg -nostdin -loglevel error -y -i longsrc/t.wav -c:a adpcm_ms "longsrc/a$r-$s.wav"
  done
done
for i in $(seq -w 1 2000); do
  case $((10#$i % 20)) in 0) r=44100 ;; 1 | 2) r=22050 ;; *) r=8000 ;; esac
  cp "longsrc/a$r-$((5 + (10#$i * 37) % 56)).wav" "longarch/r$i.wav"
done
for i in $(seq -w 1 2000); do
  d=longtree/f$(printf %03d $(((10#$i - 1) / 10 + 1)))
  mkdir -p "$d" && cp "longarch/r$i.wav" "$d/"
done
rm -r longsrc
for d in batch long stereo minute tree cd44 archive archtree longarch longtree; do
  cp -r "$d" "$d.orig"
done
# What the batch floor writes: each recording's result size, taken from a conversion.
"$korvane" 'archive/*.wav' >/dev/null
for f in archive/*.wav; do echo "${f##*/} $(stat -c %s "$f")"; done >archive.sizes
for d in archtree.orig/*/; do
  for f in "$d"*.wav; do grep "^${f##*/} " archive.sizes; done >"$d/sizes.txt"
done
"$korvane" -q 'longarch/*.wav' >/dev/null
for f in longarch/*.wav; do echo "${f##*/} $(stat -c %s "$f")"; done >longarch.sizes
for d in longtree.orig/*/; do
  for f in "$d"*.wav; do grep "^${f##*/} " longarch.sizes; done >"$d/sizes.txt"
done

now() { echo "${EPOCHREALTIME/./}"; }
declare -A best
record() {  # name start end
  local us=$(($3 - $2))
  if [[ -z ${best[$1]:-} || $us -lt ${best[$1]} ]]; then best[$1]=$us; fi
}
restore() { rm -rf "$1" && cp -r "$1.orig" "$1"; }

sox_loop() {
  mkdir -p out && for f in "$1"/*.wav; do sox "$f" -e signed -b 16 "out/${f##*/}"; done
  [[ $(ls out | wc -l) == $(ls "$1" | wc -l) ]] || { echo "the sox loop missed files" >&2; exit 1; }
  rm -rf out
}
ffmpeg_loop() {
  mkdir -p out && for f in "$1"/*.wav; do
    ffmpeg -nostdin -loglevel error -y -i "$f" -c:a pcm_s16le "out/${f##*/}"
  done
  [[ $(ls out | wc -l) == $(ls "$1" | wc -l) ]] || { echo "the ffmpeg loop missed files" >&2; exit 1; }
  rm -rf out
}
sox_resample() {
  sox "$1" -b 16 -r 8000 "${1%/*}/out.wav"
}
# One process a folder of the archive's tree, one at a time as in the README's recipe: korvane
# or the batch floor, each started alike, inside its folder.
archive_tree() {  # program args ...
  find archtree -mindepth 1 -type d -print0 |
    xargs -0 -P 1 -I{} sh -c 'cd "$1" && shift && exec "$@"' sh {} "$@" >/dev/null
}
archive_floor() { (cd archive && exec "$batch_floor" ../archive.sizes); }
longarch_floor() { (cd longarch && exec "$batch_floor" ../longarch.sizes); }
# The same as archive_tree, over the tree of longer recordings.
long_tree() {  # program args ...
  find longtree -mindepth 1 -type d -print0 |
    xargs -0 -P 1 -I{} sh -c 'cd "$1" && shift && exec "$@"' sh {} "$@" >/dev/null
}
# The README's recipe for a whole tree: one korvane per folder, as many at once as cores.
tree_recipe() {
  find tree -type d -print0 | xargs -0 -P "$1" -I{} "${KORVANE:-$korvane}" '{}/*.wav' >/dev/null
}

restore long
"$korvane" 'long/*.wav' >/dev/null
hour_output=$(stat -c %s long/hour.wav)
restore stereo
"$korvane" 'stereo/*.wav' >/dev/null
stereo_output=$(stat -c %s stereo/hour.wav)
restore cd44
"$korvane" 'cd44/*.wav' >/dev/null
frames=$(sox --i -s cd44/hour.wav)  # an hour, and the last block's padding
[[ $(sox --i -r cd44/hour.wav) == 8000 ]] && ((frames >= 28800000 && frames < 28801000)) ||
  { echo "korvane did not resample the 44.1 kHz hour to 8000 Hz" >&2; exit 1; }
restore batch
converted=$("$korvane" 'batch/*.wav' | grep -c ' OK\.$' || true)
[[ $converted == 200 ]] || { echo "korvane converted $converted of 200 files" >&2; exit 1; }
restore tree
tree_recipe 2
[[ $(find tree -name '*.voc' | wc -l) == 400 ]] || { echo "the tree recipe missed files" >&2; exit 1; }

# Times `command ...` on the folder `dir` restored just before; records it as `name`.
timed() {  # name dir command ...
  local name=$1 dir=$2 t0 t1
  shift 2
  restore "$dir"; sync
  t0=$(now); "$@" >/dev/null; t1=$(now); record "$name" "$t0" "$t1"
}

# Every workload of a korvane binary, recorded with the suffix `tag`.
korvane_workloads() {  # binary tag
  local bin=$1 tag=$2 load t0 t1
  timed "batch_$tag" batch "$bin" 'batch/*.wav'
  timed "hour_$tag" long "$bin" 'long/*.wav'
  timed "stereo_$tag" stereo "$bin" 'stereo/*.wav'
  timed "cd44_$tag" cd44 "$bin" 'cd44/*.wav'
  timed "hourcpu_$tag" long taskset -c 0 "$bin" 'long/*.wav'
  # Busy machines: two korvanes at once, each on its own recording, against the same two pinned
  # to one core each; and one beside a busy loop that holds core 0, against it pinned to core 1.
  for load in cd44 long; do
    restore "$load"; rm -rf "$load.second"; cp -r "$load" "$load.second"; sync
    t0=$(now)
    "$bin" "$load/*.wav" >/dev/null & "$bin" "$load.second/*.wav" >/dev/null & wait
    t1=$(now); record "${load}two_$tag" "$t0" "$t1"
    restore "$load"; rm -rf "$load.second"; cp -r "$load" "$load.second"; sync
    t0=$(now)
    taskset -c 0 "$bin" "$load/*.wav" >/dev/null &
    taskset -c 1 "$bin" "$load.second/*.wav" >/dev/null & wait
    t1=$(now); record "${load}twopinned_$tag" "$t0" "$t1"
    rm -rf "$load.second"
  done
  taskset -c 0 sh -c 'while :; do :; done' & hog=$!
  timed "cd44busy_$tag" cd44 "$bin" 'cd44/*.wav'
  timed "cd44busypinned_$tag" cd44 taskset -c 1 "$bin" 'cd44/*.wav'
  kill "$hog"; wait "$hog" 2>/dev/null || true
  KORVANE=$bin timed "treep1_$tag" tree tree_recipe 1
  KORVANE=$bin timed "treep2_$tag" tree tree_recipe 2
  timed "archive_$tag" archive "$bin" 'archive/*.wav'
  timed "archtree_$tag" archtree archive_tree "$bin" '*.wav'
  # The same tree in one process: one folder at a time, and two at once.
  timed "archtreer_$tag" archtree "$bin" -r -q 'archtree/*.wav'
  timed "archtreej2_$tag" archtree "$bin" -r -j 2 -q 'archtree/*.wav'
  # Recordings of 5 to 60 s: in one folder, one process a folder, and the tree in one process.
  timed "longarch_$tag" longarch "$bin" -q 'longarch/*.wav'
  timed "longtree_$tag" longtree long_tree "$bin" -q '*.wav'
  timed "longtreer_$tag" longtree "$bin" -r -q 'longtree/*.wav'
  timed "longtreej2_$tag" longtree "$bin" -r -j 2 -q 'longtree/*.wav'
}

for run in $(seq 1 "$runs"); do
  echo "run $run of $runs ..."
  korvane_workloads "$korvane" korvane
  if [[ -n $baseline ]]; then korvane_workloads "$baseline/korvane" before; fi
  timed batch_sox batch sox_loop batch
  timed batch_ffmpeg batch ffmpeg_loop batch
  # The floor writes its new file where korvane writes its own, in the recording's folder.
  timed hour_floor long "$floor" long/hour.wav long/floor.bin "$hour_output"
  timed stereo_floor stereo "$floor" stereo/hour.wav stereo/floor.bin "$stereo_output"
  # The floor with its bytes made anew before each write: on the writing thread, or on another
  # and handed over, as decoded samples are.
  timed hour_floorhere long "$floor" long/hour.wav long/floor.bin "$hour_output" here
  timed hour_floorthere long "$floor" long/hour.wav long/floor.bin "$hour_output" there
  timed hour_sox long sox_loop long
  timed hour_ffmpeg long ffmpeg_loop long
  timed cd44_one cd44 taskset -c 0 "$korvane" 'cd44/*.wav'
  timed cd44_sox cd44 sox_resample cd44/hour.wav
  timed cd44_ffmpeg cd44 ffmpeg -nostdin -loglevel error -y -i cd44/hour.wav -ar 8000 -c:a pcm_s16le cd44/out.wav
  timed hour_one long taskset -c 0 "$korvane" 'long/*.wav'
  timed archive_floor archive archive_floor
  timed archtree_floor archtree archive_tree "$batch_floor" sizes.txt
  timed longarch_floor longarch longarch_floor
  timed longtree_floor longtree long_tree "$batch_floor" sizes.txt
done

restore minute
peak_minute=$( { /usr/bin/time -f %M "$korvane" 'minute/*.wav' >/dev/null; } 2>&1 )
restore long
peak_hour=$( { /usr/bin/time -f %M "$korvane" 'long/*.wav' >/dev/null; } 2>&1 )

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo
"$build/bench/vector_paths"
echo "| workload | korvane | other | time of other | korvane ÷ other |"
echo "|---|---|---|---|---|"
row() {  # load label other other_label
  echo "| $2 | $(ms "${best[${1}_korvane]}") | $4 | $(ms "${best[${1}_${3}]}") | $(ratio "${best[${1}_korvane]}" "${best[${1}_${3}]}") |"
}
row batch "200 short recordings" sox "sox loop"
row batch "200 short recordings" ffmpeg "ffmpeg loop"
row hour "1-hour mono recording" sox "sox"
row hour "1-hour mono recording" ffmpeg "ffmpeg"
row hour "1-hour mono recording" floor "I/O floor"
row hour "1-hour mono recording" floorhere "I/O floor, bytes made on the writing thread"
row hour "1-hour mono recording" floorthere "I/O floor, bytes handed from another thread"
row stereo "1-hour stereo recording" floor "I/O floor"
row hour "1-hour mono recording" one "korvane on one thread"
best[hourcpu_floor]=${best[hour_floor]}
row hourcpu "1-hour mono recording, one CPU (taskset -c 0)" floor "I/O floor"
row cd44 "1-hour 44.1 kHz stereo recording" sox "sox -b 16 -r 8000"
row cd44 "1-hour 44.1 kHz stereo recording" ffmpeg "ffmpeg -ar 8000"
row cd44 "1-hour 44.1 kHz stereo recording" one "korvane on one thread"
best[cd44two_pinned]=${best[cd44twopinned_korvane]}
best[longtwo_pinned]=${best[longtwopinned_korvane]}
best[cd44busy_pinned]=${best[cd44busypinned_korvane]}
row cd44two "two 1-hour 44.1 kHz stereo recordings at once" pinned "the same, one core each"
row longtwo "two 1-hour mono recordings at once" pinned "the same, one core each"
row cd44busy "1-hour 44.1 kHz stereo beside a busy core" pinned "the same, pinned to the free core"
row archive "2,000 short recordings in one folder (85% 8 kHz, 10% 22.05, 5% 44.1)" floor "batch floor"
row archtree "the same in 200 folders of 10, one process a folder" floor "batch floor"
for k in archtreer archtreej2; do
  best[${k}_floor]=${best[archtree_floor]}
  best[${k}_xargs]=${best[archtree_korvane]}
done
row archtreer "the same tree, korvane -r in one process" floor "batch floor"
row archtreer "the same tree, korvane -r in one process" xargs "one process a folder (xargs)"
row archtreej2 "the same tree, korvane -r -j 2" floor "batch floor"
row archtreej2 "the same tree, korvane -r -j 2" xargs "one process a folder (xargs)"
row longarch "2,000 recordings of 5 to 60 s in one folder (85% 8 kHz, 10% 22.05, 5% 44.1)" floor "batch floor"
row longtree "the same in 200 folders of 10, one process a folder" floor "batch floor"
for k in longtreer longtreej2; do best[${k}_floor]=${best[longtree_floor]}; done
row longtreer "the same tree, korvane -r in one process" floor "batch floor, one process a folder"
row longtreej2 "the same tree, korvane -r -j 2" floor "batch floor, one process a folder"
echo
echo "tree of 400 recordings in 20 folders: -P 1 $(ms "${best[treep1_korvane]}"), -P 2 $(ms "${best[treep2_korvane]}"), speed-up $(ratio "${best[treep1_korvane]}" "${best[treep2_korvane]}")"
if [[ -n $baseline ]]; then
  echo
  echo "| workload | before | after | after ÷ before |"
  echo "|---|---|---|---|"
  for w in batch:"200 short recordings" hour:"1-hour mono" stereo:"1-hour stereo at 8 kHz" \
    cd44:"1-hour 44.1 kHz stereo" hourcpu:"1-hour mono, one CPU" \
    cd44two:"two 44.1 kHz at once" cd44twopinned:"the same, one core each" \
    longtwo:"two 8 kHz hours at once" longtwopinned:"the same, one core each" \
    cd44busy:"44.1 kHz beside a busy core" cd44busypinned:"the same, pinned to the free core" \
    treep1:"tree of 400, -P 1" treep2:"tree of 400, -P 2" \
    archive:"2,000 short in one folder" archtree:"2,000 short in 200 folders" \
    archtreer:"the same, -r in one process" archtreej2:"the same, -r -j 2" \
    longarch:"2,000 of 5-60 s in one folder" longtree:"the same in 200 folders" \
    longtreer:"the same, -r in one process" longtreej2:"the same, -r -j 2"; do
    k=${w%%:*}
    echo "| ${w#*:} | $(ms "${best[${k}_before]}") | $(ms "${best[${k}_korvane]}") | $(ratio "${best[${k}_korvane]}" "${best[${k}_before]}") |"
  done
fi
echo "peak memory: $peak_minute KiB for 1 minute, $peak_hour KiB for 1 hour"
# System calls a recording of the archive in one folder, korvane's and the floor's: the whole
# run's, start-up included, divided by the recordings.
# Those other than the data's own reads and writes beside them.
calls() {  # folder command ..., run in the folder
  local dir=$1
  shift
  restore "$dir"
  (cd "$dir" && strace -f -c -o "$work/calls" "$@" >/dev/null)
  awk -v n=2000 '$NF == "total" { all = $4 }
    $NF ~ /^(read|write|pread64)$/ { data += $4 }
    END { printf "%.1f (%.1f other than the data's reads and writes)", all / n, (all - data) / n }' "$work/calls"
}
if command -v strace >/dev/null; then
  echo "system calls a recording, 2,000 short in one folder: korvane $(calls archive "$korvane" '*.wav'), batch floor $(calls archive "$batch_floor" ../archive.sizes)"
  echo "system calls a recording, 2,000 of 5-60 s in one folder: korvane $(calls longarch "$korvane" '*.wav'), batch floor $(calls longarch "$batch_floor" ../longarch.sizes)"
fi
echo
"$build/bench/decoder_bench" --benchmark_format=console 2>/dev/null | grep -E '^decode/' |
  awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^items_per_second=/) { sub(/items_per_second=/, "", $i); print $1, $i } }'
echo
"$build/bench/resampler_figures"
