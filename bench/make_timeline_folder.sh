#!/usr/bin/env bash
# Makes the folder timeline_bench is judged on (default build/bench/timeline,
# not part of the project): COUNT (default 500) one-minute 1080p clips named
# as a recorder names them (00000001.AVI ...), in drives of back-to-back
# minutes with gaps between the drives (minutes, an hour, a night): MJPEG and
# H.264 in turns (with H264_EVERY=N only every N-th clip is H.264, e.g. 3 for
# two thirds MJPEG), every tenth clip cut short as a power loss leaves it (no
# index, stale sizes), every 25th an event clip (read-only, kind E).
#
# Four one-minute clips are encoded once (two pictures, plain and with sensor
# noise, in each codec) and copied; only the copies' times differ. To keep
# the folder within the disk the MJPEG clips have MJPEG_FPS (default 5)
# pictures a second (at 30, 500 of them take about 85 GB): a thumbnail reads
# one picture, as large at 30 a second, but the index of a whole clip and the
# chunk walk of a cut one are six times shorter than a 30 fps recorder's.
# H.264 has H264_FPS (default 30) and a key frame a second. The folder takes
# about 14 GB with the defaults.
set -euo pipefail
out=${1:-build/bench/timeline}
count=${2:-500}
mjpeg_fps=${MJPEG_FPS:-5}
h264_fps=${H264_FPS:-30}
h264_every=${H264_EVERY:-2}
base="$out/.base"
mkdir -p "$out" "$base"

make_base() {  # NAME CODEC NOISE
  local file="$base/$1.AVI"
  [ -s "$file" ] && return
  local fps=$mjpeg_fps filter="testsrc2=size=1920x1080:rate=$mjpeg_fps:duration=60"
  [ "$2" = h264 ] && fps=$h264_fps && filter="testsrc2=size=1920x1080:rate=$h264_fps:duration=60"
  [ "$3" = noise ] && filter="$filter,noise=alls=4:allf=t"
  local video=(-c:v mjpeg -q:v 5 -pix_fmt yuvj420p)
  [ "$2" = h264 ] && video=(-c:v libx264 -preset veryfast -crf 26 -g "$fps" -keyint_min "$fps" -sc_threshold 0 -pix_fmt yuv420p)
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$filter" \
    -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=60" "${video[@]}" -c:a pcm_s16le -ac 1 -f avi "$file.part"
  mv "$file.part" "$file"
}
make_base mjpeg_plain mjpeg plain
make_base mjpeg_noise mjpeg noise
make_base h264_plain h264 plain
make_base h264_noise h264 noise

# The times: drives of 40 to 120 minutes, starting 2026-11-20 07:00.
start=$(date -d '2026-11-20 07:00:00' +%s)
t=$start
drive_left=60
for ((i = 1; i <= count; i++)); do
  name=$(printf '%08d.AVI' "$i")
  file="$out/$name"
  if ((i % h264_every)); then codec=mjpeg; else codec=h264; fi
  if ((i % 4 < 2)); then look=plain; else look=noise; fi
  src="$base/${codec}_${look}.AVI"
  [ -f "$file" ] && chmod u+w "$file"
  length=60
  if ((i % 10 == 0)); then
    size=$(stat -c %s "$src")
    head -c $((size * 6 / 10)) "$src" > "$file"  # about 36 s, no index
    length=36
  else
    cp "$src" "$file"
  fi
  t=$((t + length))
  touch -d "@$t" "$file"
  ((i % 25 == 0)) && chmod a-w "$file"
  drive_left=$((drive_left - 1))
  if ((drive_left <= 0)); then
    # Between drives: a short stop, an hour, or the night.
    case $((i % 3)) in
      0) t=$((t + 7 * 60)) ;;
      1) t=$((t + 65 * 60)) ;;
      2) t=$((t + 14 * 3600)) ;;
    esac
    drive_left=$((40 + (i * 37) % 80))
  fi
done
du -sh "$out"
