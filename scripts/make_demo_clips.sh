#!/usr/bin/env bash
# Makes a folder of recorder-style sample clips: 00000001.AVI to 00000003.AVI,
# MJPEG with a moving picture and a burned-in clock, PCM sound, 20 to 40 s each,
# the second one read-only, recorded a few minutes apart.
# Usage: make_demo_clips.sh FOLDER
set -euo pipefail
out=${1:?usage: make_demo_clips.sh FOLDER}
mkdir -p "$out"
font=/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf

# Recording start times, local time: a morning drive, clips back to back with gaps.
start=$(date -d '2026-12-01 08:15:00' +%s)
durations=(24 36 30)
for i in 0 1 2; do
  name=$(printf '%08d.AVI' $((i + 1)))
  path="$out/$name"
  dur=${durations[$i]}
  if [ ! -s "$path" ]; then
    [ -e "$path" ] && chmod u+w "$path"
    ffmpeg -nostdin -y -loglevel error \
      -f lavfi -i "testsrc2=size=640x480:rate=30:duration=$dur" \
      -f lavfi -i "sine=frequency=$((330 + 110 * i)):sample_rate=32000:duration=$dur" \
      -vf "drawtext=fontfile=$font:text='%{pts\:localtime\:$start}':x=16:y=h-40:fontsize=26:fontcolor=white:box=1:boxcolor=black@0.6" \
      -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -c:a pcm_s16le -ac 1 "$path"
  fi
  # The recorder stamps a clip when it closes it: start plus length.
  touch -d "@$((start + dur))" "$path"
  start=$((start + dur + 240))
done
chmod a-w "$out/00000002.AVI"
echo "$out"
