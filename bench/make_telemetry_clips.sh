#!/usr/bin/env bash
# Makes the folder telemetry_bench lists: COUNT (default 500) one-minute
# recorder-style clips (320x240 MJPEG at 30 fps with PCM sound: the chunk
# layout of a real minute, small on disk), each with a gps0 record and ten
# gsen readings after every second's pictures, in FOLDER (default
# build/bench/telemetry_clips). Needs build/bench/telemetry_bench.
set -euo pipefail
out=${1:-build/bench/telemetry_clips}
count=${2:-500}
bench=${TELEMETRY_BENCH:-build/bench/telemetry_bench}
mkdir -p "$out"
source_clip="$out/source.avi.tmp"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=60" \
  -c:v mjpeg -q:v 5 -c:a pcm_s16le -ac 1 -f avi "$source_clip"
"$bench" --make-folder "$out" "$source_clip" "$count"
rm -f "$source_clip"
du -sh "$out"
