#!/usr/bin/env bash
# Remakes the fixture recordings and their expected decodes. Needs espeak-ng, sox, ffmpeg and
# libsndfile's programs (sndfile-programs);
# the tests themselves need none of them. Run from this folder.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

espeak-ng -w "$work/speech.wav" "Korvane keeps every recording safe."
sox "$work/speech.wav" -r 8000 -c 1 -b 16 "$work/speech8k.wav"
sox "$work/speech8k.wav" "$work/short8k.wav" trim 0 0.3
sox "$work/short8k.wav" -r 22050 "$work/short22k.wav"
sox "$work/short8k.wav" -r 16000 "$work/short16k.wav"
# Stereo whose channels differ: the speech on the left, the same speech reversed on the right.
sox -M "$work/short8k.wav" "|sox $work/short8k.wav -p reverse" "$work/stereo8k.wav"
# A loud square wave whose encoding overshoots: its decode saturates at both limits.
sox -n -r 8000 -c 1 -b 16 "$work/square.wav" synth 0.2 square 3000

# sox: 50-byte format chunk, "fact" chunk, 256-byte blocks.
sox "$work/speech8k.wav" -e ms-adpcm sox_speech.wav
sox "$work/short8k.wav" -e ms-adpcm sox_short.wav
# ffmpeg writes a "LIST" chunk before "data" unless told not to.
ff -i "$work/short8k.wav" -c:a adpcm_ms -block_size 256 ffmpeg_list_256.wav
ff -i "$work/short8k.wav" -c:a adpcm_ms -block_size 128 ffmpeg_list_128.wav
ff -i "$work/short8k.wav" -c:a adpcm_ms ffmpeg_list_1024.wav
ff -i "$work/square.wav" -c:a adpcm_ms -block_size 256 ffmpeg_square.wav
ff -i "$work/short8k.wav" -ar 16000 -c:a adpcm_ms -block_size 256 ffmpeg_16k.wav
for size in 512 2048 4096; do
  ff -i "$work/speech8k.wav" -c:a adpcm_ms -block_size $size ffmpeg_list_$size.wav
done
# sox and libsndfile grow their blocks with the rate: 512 bytes at 16 and 22.05 kHz.
sox "$work/short22k.wav" -e ms-adpcm sox_22k.wav
sndfile-convert -ms-adpcm "$work/short16k.wav" sndfile_16k.wav
# Stereo from all three encoders.
sox "$work/stereo8k.wav" -e ms-adpcm sox_stereo.wav
ff -i "$work/stereo8k.wav" -c:a adpcm_ms ffmpeg_stereo.wav
sndfile-convert -ms-adpcm "$work/stereo8k.wav" sndfile_stereo.wav
# libsndfile writes its metadata in a LIST chunk after the data.
sndfile-metadata-set --str-title "Safe keeping" sndfile_16k.wav sndfile_list_after.wav

for f in sox_speech sox_short ffmpeg_square ffmpeg_list_256 ffmpeg_list_128 ffmpeg_list_1024 \
  ffmpeg_16k ffmpeg_list_512 ffmpeg_list_2048 ffmpeg_list_4096 sox_22k sndfile_16k sox_stereo \
  ffmpeg_stereo sndfile_stereo sndfile_list_after; do
  ff -i "$f.wav" -f s16le -acodec pcm_s16le "$f.s16"
done

# Bundled samples for the quick start.
mkdir -p ../../samples
cp sox_speech.wav ../../samples/greeting.wav
espeak-ng -w "$work/two.wav" "Two short words."
sox "$work/two.wav" -r 8000 -c 1 "$work/two8k.wav"
sox "$work/two8k.wav" -e ms-adpcm ../../samples/words.wav
cp ffmpeg_stereo.wav ../../samples/stereo.wav

# Recordings at other rates, mono and stereo, from each encoder at its default block size, with
# their decodes and, as the reference for closeness, sox's linear-phase resampling of the decode
# to 8000 Hz (rate -v -b 99, no dither).
sox -R "$work/speech.wav" -c 1 "$work/speech22k.wav" trim 0 0.35
sox -R -M "$work/speech22k.wav" "|sox -R $work/speech22k.wav -p reverse" "$work/stereo22k.wav"
rated() { sox -R "$1" -r "$2" -b 16 "$3"; }
rated "$work/speech22k.wav" 11025 "$work/m11k.wav"
rated "$work/stereo22k.wav" 11025 "$work/s11k.wav"
rated "$work/stereo22k.wav" 16000 "$work/s16k.wav"
rated "$work/speech22k.wav" 44100 "$work/m44k.wav"
rated "$work/stereo22k.wav" 44100 "$work/s44k.wav"
rated "$work/stereo22k.wav" 48000 "$work/s48k.wav"
rated "$work/speech22k.wav" 48000 "$work/m48k.wav"
sox -R -n -r 44100 -c 1 -b 16 "$work/tone44k.wav" synth 0.4 sine 1000 vol 0.7
sox -R -n -r 22050 -c 2 -b 16 "$work/sweep22k.wav" synth 0.4 sine 100-3400 sine 3400-100 vol 0.7
sox -R "$work/tone44k.wav" -e ms-adpcm sox_tone_44k.wav
sox -R "$work/sweep22k.wav" -e ms-adpcm sox_sweep_22k_stereo.wav
ff -i "$work/m11k.wav" -c:a adpcm_ms ffmpeg_11k.wav
sox -R "$work/s16k.wav" -e ms-adpcm sox_16k_stereo.wav
sndfile-convert -ms-adpcm "$work/speech22k.wav" sndfile_22k.wav
sox -R "$work/m44k.wav" -e ms-adpcm sox_44k.wav
ff -i "$work/s44k.wav" -c:a adpcm_ms ffmpeg_44k_stereo.wav
ff -i "$work/m48k.wav" -c:a adpcm_ms ffmpeg_48k.wav
sndfile-convert -ms-adpcm "$work/s48k.wav" sndfile_48k_stereo.wav
sndfile-convert -ms-adpcm "$work/s11k.wav" sndfile_11k_stereo.wav

# Layouts that other tools write, at 8 kHz: ffmpeg's JUNK chunk before "fmt " (-rf64 auto) and
# RF64 with its "ds64" chunk; an ID3v1 tag appended by a tagging tool; a data chunk of odd size
# with its pad byte last.
ff -i "$work/short8k.wav" -c:a adpcm_ms -block_size 256 -rf64 auto ffmpeg_junk.wav
ff -i "$work/short8k.wav" -c:a adpcm_ms -block_size 256 -rf64 always ffmpeg_rf64.wav
cp sox_short.wav sox_id3.wav
printf 'TAG%-30s%-30s%-30s%-4s%-30s\377' "Safe keeping" "Korvane" "Recordings" "2026" "" \
  >> sox_id3.wav
python3 - <<'PY'
import struct
wave = bytearray(open("sox_short.wav", "rb").read())
data = wave.index(b"data")
size = struct.unpack_from("<I", wave, data + 4)[0] - 101
wave = wave[:data + 8 + size] + b"\0"
struct.pack_into("<I", wave, data + 4, size)
struct.pack_into("<I", wave, 4, len(wave) - 8)
open("sox_odd_pad.wav", "wb").write(wave)
PY

for f in ffmpeg_11k sox_16k_stereo sndfile_22k sox_44k ffmpeg_44k_stereo ffmpeg_48k \
  sndfile_48k_stereo sndfile_11k_stereo ffmpeg_junk ffmpeg_rf64 sox_id3 sox_odd_pad sox_tone_44k \
  sox_sweep_22k_stereo; do
  ff -i "$f.wav" -f s16le -acodec pcm_s16le "$f.s16"
done
for f in ffmpeg_11k sox_16k_stereo sndfile_22k sox_44k ffmpeg_44k_stereo ffmpeg_48k \
  sndfile_48k_stereo sndfile_11k_stereo sox_22k ffmpeg_16k sndfile_16k sox_tone_44k \
  sox_sweep_22k_stereo; do
  set -- $(sox --i -r "$f.wav") $(sox --i -c "$f.wav")
  sox -R -D -t s16 -r "$1" -c "$2" "$f.s16" -t s16 "$f.sox8k.s16" rate -v -b 99 8000
done

# A recording cut inside its fourth block, as a full memory card leaves it.
head -c $((90 + 3 * 256 + 100)) sox_speech.wav > sox_cut.wav
ff -i sox_cut.wav -f s16le -acodec pcm_s16le sox_cut.s16

# A 44.1 kHz stereo sample, so that the quick start shows resampling too.
cp ffmpeg_44k_stereo.wav ../../samples/stereo44k.wav

# Then, with a checked build: bash make_goldens.sh ../../build/korvane
